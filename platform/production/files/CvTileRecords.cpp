/*
 * Encodes the colour table record of a tile file and finds it again. A single walk from a fixed
 * start skips the record kinds it knows until it meets the table, then reports where the bytes
 * after it begin; callers with memory and callers with a file differ only in the read function
 * they pass. The outputs change only once the whole table has been read.
 */
#include "production/CvTileRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

std::string vxEncodeTileColorTable(const std::vector<std::string>& names)
{
    // The count is stored in one byte, so names past the 255th are dropped.
    const std::size_t count = std::min<std::size_t>(names.size(), 255);
    std::string out;
    out.push_back(static_cast<char>(30));
    out.push_back(static_cast<char>(count));
    for (std::size_t i = 0; i < count; ++i) {
        ACutColorEntry e;
        e.index = static_cast<int32_t>(i);
        std::strncpy(e.name, names[i].c_str(), sizeof e.name - 1);
        char bytes[kCvCutColorEntrySize];
        std::memcpy(bytes, &e.index, 4);
        std::memcpy(bytes + 4, e.name, sizeof e.name);
        out.append(bytes, sizeof bytes);
    }
    return out;
}

namespace
{

// Reads `size` bytes at `at`; false when fewer are there.
template <class Read> bool walk(Read&& read, std::vector<ACutColorEntry>& table, uint64_t* rasterOffset)
{
    uint64_t at = kCvTileRecordsStart;
    // The limit ends a long chain of tiny records: a kind 7 record with count 0 moves on by only
    // two bytes.
    for (int records = 0; records < 100000; ++records) {
        unsigned char head[2];
        if (!read(at, head, 2))
            return false;
        at += 2;
        switch (head[0]) {
        case 7:
            at += head[1];
            break;
        case 21: {
            unsigned char length[2];
            if (!read(at, length, 2))
                return false;
            // The length is stored low byte first: bytes 16 and 1 make 272, and the walk moves on
            // by 274 with the length field itself.
            at += 2 + (static_cast<uint64_t>(length[0]) | static_cast<uint64_t>(length[1]) << 8);
            break;
        }
        case 26:
            at += 8;
            break;
        case 30: {
            // A count of 0 gives an empty table and still succeeds.
            std::vector<ACutColorEntry> entries(head[1]);
            for (ACutColorEntry& e : entries) {
                unsigned char bytes[kCvCutColorEntrySize];
                if (!read(at, bytes, sizeof bytes))
                    return false;
                std::memcpy(&e.index, bytes, 4);
                std::memcpy(e.name, bytes + 4, sizeof e.name);
                e.name[sizeof e.name - 1] = '\0';
                at += sizeof bytes;
            }
            table = std::move(entries);
            if (rasterOffset)
                *rasterOffset = at;
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

} // namespace

bool vxParseTileRecords(const unsigned char* data, std::size_t size, std::vector<ACutColorEntry>& table,
                        uint64_t* rasterOffset)
{
    return walk(
        [&](uint64_t at, unsigned char* to, std::size_t n) {
            // `at` can lie past the end after a skipped record, so it is tested before size - at,
            // which would otherwise wrap.
            if (!data || at > size || n > size - at)
                return false;
            std::memcpy(to, data + at, n);
            return true;
        },
        table, rasterOffset);
}

bool vxReadTileRecordsFrom(int fd, std::vector<ACutColorEntry>& table, uint64_t* rasterOffset)
{
    return fd >= 0 && walk(
                          [&](uint64_t at, unsigned char* to, std::size_t n) {
                              // A short read counts as a failure. pread leaves the position of the
                              // caller's descriptor alone.
                              return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
                          },
                          table, rasterOffset);
}

bool vxReadTileColorTable(const char* path, std::vector<ACutColorEntry>& table, uint64_t* rasterOffset)
{
    if (!path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The type is checked before the first record is read.
    const bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && vxReadTileRecordsFrom(fd, table, rasterOffset);
    ::close(fd);
    return ok;
}
