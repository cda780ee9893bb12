/*
 * Reads and writes cut files held whole in memory: a header with fields at set offsets, then
 * records made of a kind byte, a count byte and a payload. Reading goes from a file or a byte
 * vector into take(), which puts the record cursor behind the header and parses it; records are
 * then handed out as pointers into that buffer, so they last only until another file is loaded.
 * Writing starts from a finished header and appends records to one vector until End(), after which
 * nothing more is appended, and Save() puts the vector on disk.
 */
#include "production/CutFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Copying through memcpy lets a value start at any byte, which the length of a text record needs,
// as records follow each other without padding. The bytes are taken in the host's order, and the
// caller has to check that sizeof(T) bytes remain.
template <typename T> T get(const uint8_t* b, std::size_t at)
{
    T v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}

// Overwrites bytes already in the vector and does not grow it, so `b` must reach at least to at +
// sizeof(T).
template <typename T> void put(std::vector<uint8_t>& b, std::size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The text ends at the first NUL or, when the field has none, at `size`: a full 64-byte field
// gives 64 characters.
std::string text(const uint8_t* b, std::size_t at, std::size_t size)
{
    const auto* p = reinterpret_cast<const char*>(b + at);
    const void* end = std::memchr(p, 0, size);
    return std::string(p, end ? static_cast<std::size_t>(static_cast<const char*>(end) - p) : size);
}

// Leaves at least one NUL in the field: a 300-byte name in a 256-byte field is cut to 255 bytes.
// `size` must be at least 1, or size - 1 would wrap round.
void putText(std::vector<uint8_t>& b, std::size_t at, std::size_t size, const std::string& s)
{
    const std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(b.data() + at, s.data(), n);
    std::memset(b.data() + at + n, 0, size - n);
}

std::string where(std::size_t at)
{
    return " (record at byte " + std::to_string(at) + ")";
}

} // namespace

bool ACutFileReader::Open(const std::string& hostPath)
{
    m_error.clear();
    // Cut files lie in hot folders that others write: no link is followed, and only a regular
    // file is read (a pipe or device would block the reader).
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        m_error = "cannot open the cut file " + hostPath + ": " + std::strerror(errno);
        return false;
    }
    const bool read = Read(fd, hostPath);
    ::close(fd);
    return read;
}

bool ACutFileReader::Read(int fd, const std::string& hostPath)
{
    m_error.clear();
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = "the cut file " + hostPath + " is not a regular file";
        return false;
    }
    // A size of exactly kMaxFileSize still passes. The refusals up to here return before the
    // buffers change, so a file loaded earlier stays readable.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        m_error = "the cut file " + hostPath + " is too large";
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    std::size_t got = 0;
    while (got < size) {
        // The explicit offset reads from the first byte wherever the caller's descriptor stands,
        // and leaves that position alone.
        const ssize_t n = ::pread(fd, bytes.get() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // A file cut short meanwhile is judged by what was read.
    m_bytes.clear();
    m_read = std::move(bytes);
    return take(m_read.get(), got);
}

bool ACutFileReader::Load(std::vector<uint8_t> bytes)
{
    m_bytes = std::move(bytes);
    m_read.reset();
    return take(m_bytes.data(), m_bytes.size());
}

// Called once m_bytes or m_read holds the new bytes, because m_data is a bare pointer into one of
// them.
bool ACutFileReader::take(const uint8_t* data, std::size_t size)
{
    m_data = data;
    m_size = size;
    m_error.clear();
    Rewind();
    return parseHeader();
}

bool ACutFileReader::parseHeader()
{
    if (m_size < kCutFileHeaderSize) {
        m_error = "the cut file is shorter than its 1732-byte header";
        return false;
    }
    // Filled aside and copied to m_header at the end, so a refused header leaves the previous
    // values. The offsets are those MakeHeader() writes and must change in both places.
    ACutFileHeader h;
    h.version = get<int16_t>(m_data, 4);
    if (h.version < 5) {
        m_error = "the cut file's header is of an older version (" + std::to_string(h.version) + ")";
        return false;
    }
    h.jobName = text(m_data, 8, 256);
    h.sourcePath = text(m_data, 264, 256);
    h.manufacturerName = text(m_data, 520, 64);
    h.modelName = text(m_data, 584, 64);
    h.placement1 = get<double>(m_data, 776);
    h.placement2 = get<double>(m_data, 784);
    h.scaledHeight = get<double>(m_data, 792);
    h.scaledWidth = get<double>(m_data, 800);
    h.mediaWidth = get<double>(m_data, 808);
    h.mediaHeight = get<double>(m_data, 816);
    h.copyGap = get<double>(m_data, 824);
    h.submitTime = get<int32_t>(m_data, 848);
    h.copies = get<uint16_t>(m_data, 860);
    h.cutFlags = get<uint32_t>(m_data, 1448);
    h.cutShort3 = get<int16_t>(m_data, 1452);
    m_header = h;
    return true;
}

// On an error m_at stays at the start of the record, so a repeated call fails in the same way and
// Offset() still points at the bad record.
int ACutFileReader::nextOther(ACutRecord& record)
{
    if (m_ended || m_at >= m_size)
        return 0;
    const std::size_t start = m_at;
    const std::size_t left = m_size - m_at;
    if (left < 2) {
        m_error = "a record is cut short after its kind" + where(start);
        return -1;
    }
    record.kind = m_data[m_at];
    record.count = static_cast<int8_t>(m_data[m_at + 1]);
    std::size_t at = m_at + 2;
    // An end record stops the reading even when bytes follow it; m_ended makes further calls
    // return 0 until Rewind().
    if (record.kind == kCutEnd) {
        m_ended = true;
        m_at = at;
        return 0;
    }
    std::size_t size = 0;
    if (record.kind == 21) {
        if (m_size - at < 4) {
            m_error = "a text record is cut short before its length" + where(start);
            return -1;
        }
        size = get<uint32_t>(m_data, at);
        at += 4;
        m_lastLength = size;
    } else if (record.kind == 7) {
        // Such a record has no length in the file and takes that of the last kind 21 record: after
        // a text of 10 bytes its payload is 10 bytes too, and it is empty when no text came
        // before.
        size = m_lastLength;
    } else {
        const long s = PayloadSize(record.kind, record.count);
        if (s < 0) {
            m_error =
                "a record of kind " + std::to_string(record.kind) + " has a negative count" + where(start);
            return -1;
        }
        size = static_cast<std::size_t>(s);
    }
    // `at` has not passed m_size here, so the subtraction cannot wrap. A payload that ends exactly
    // at the last byte is accepted.
    if (size > m_size - at) {
        m_error = "a record of kind " + std::to_string(record.kind) + " runs past the end of the file" +
                  where(start);
        return -1;
    }
    record.data = m_data + at;
    record.size = size;
    m_at = at + size;
    return 1;
}

std::vector<uint8_t> ACutFileWriter::MakeHeader(const ACutFileHeader& h)
{
    std::vector<uint8_t> b(kCutFileHeaderSize, 0);
    b[0] = 1;
    b[1] = 8;
    b[2] = 5;
    b[3] = 4;
    put<int16_t>(b, 4, h.version);
    // The explicit type fixes the field's width: a plain 868 would be written as a four-byte int
    // and reach into the text at 8.
    put<int16_t>(b, 6, 868);
    putText(b, 8, 256, h.jobName);
    putText(b, 264, 256, h.sourcePath);
    putText(b, 520, 64, h.manufacturerName);
    putText(b, 584, 64, h.modelName);
    put<double>(b, 776, h.placement1);
    put<double>(b, 784, h.placement2);
    put<double>(b, 792, h.scaledHeight);
    put<double>(b, 800, h.scaledWidth);
    put<double>(b, 808, h.mediaWidth);
    put<double>(b, 816, h.mediaHeight);
    put<double>(b, 824, h.copyGap);
    put<int32_t>(b, 848, h.submitTime);
    put<int32_t>(b, 852, 1);
    put<uint16_t>(b, 860, h.copies);
    put<uint32_t>(b, 1448, h.cutFlags);
    put<int16_t>(b, 1452, h.cutShort3);
    return b;
}

ACutFileWriter::ACutFileWriter(const ACutFileHeader& header) : m_bytes(MakeHeader(header)) {}

void ACutFileWriter::addValues(uint8_t kind, const double* values, std::size_t items, std::size_t perItem)
{
    while (items > 0 && !m_ended) {
        // The count byte is read back as signed, so a record holds at most 127 items. A contour of
        // 300 points becomes a kind 1 record of 127 points, then kind 2 records of 127 and 46;
        // zero items write nothing.
        const std::size_t n = std::min<std::size_t>(items, 127);
        m_bytes.push_back(kind);
        m_bytes.push_back(static_cast<uint8_t>(n));
        const std::size_t bytes = n * perItem * sizeof(double);
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + bytes);
        std::memcpy(m_bytes.data() + at, values, bytes);
        values += n * perItem;
        items -= n;
        if (kind == kCutLineStart)
            kind = kCutLineRun; // the rest of a long contour continues it
    }
}

void ACutFileWriter::AddContour(const double* xy, std::size_t points)
{
    addValues(kCutLineStart, xy, points, 2);
}

void ACutFileWriter::AddLines(const double* xy, std::size_t points)
{
    addValues(kCutLineRun, xy, points, 2);
}

void ACutFileWriter::AddBeziers(const double* values, std::size_t segments)
{
    addValues(kCutBezierRun, values, segments, 8);
}

// `count` and `size` are not compared, so the caller must pass the size the reader will derive
// from the kind and count. For kind 21 the payload has to begin with its four-byte length.
void ACutFileWriter::AddRaw(uint8_t kind, int8_t count, const void* payload, std::size_t size)
{
    if (m_ended)
        return;
    m_bytes.push_back(kind);
    m_bytes.push_back(static_cast<uint8_t>(count));
    const auto* p = static_cast<const uint8_t*>(payload);
    if (size > 0)
        m_bytes.insert(m_bytes.end(), p, p + size);
}

void ACutFileWriter::End()
{
    if (m_ended)
        return;
    m_bytes.push_back(kCutEnd);
    m_bytes.push_back(0);
    m_ended = true;
}

// Saves what has been added so far; it does not add the end record itself.
bool ACutFileWriter::Save(const std::string& hostPath) const
{
    const std::string tmp = hostPath + ".part";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < m_bytes.size()) {
        const ssize_t n = ::write(fd, m_bytes.data() + done, m_bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that a crash does not leave the target name on a
    // half-written file.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first in the expression so that it runs after a failed write too; its own
    // error also fails the save.
    ok = ::close(fd) == 0 && ok;
    // The rename swaps the finished file in as one step. When anything fails, the old target stays
    // as it was and the part file is removed.
    if (ok && std::rename(tmp.c_str(), hostPath.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}
