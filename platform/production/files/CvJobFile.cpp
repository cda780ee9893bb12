/*
 * Keeps a job's description and colour list in the fixed-size header of a tile file. One pair of
 * functions turns the structures into header bytes and back, with the same offsets on both sides;
 * the other pair works on files. Setting encodes the header first, writes a new file from it and,
 * if asked, from what followed the old header, and commits last. Getting reads just the header
 * bytes and decodes them. Callers learn only whether a call succeeded, not why it failed.
 */
#include "production/CvJobFile.h"

#include "vxutil/ASafeFile.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Offsets of the header (docs/rip.md).
constexpr std::size_t kRasterBlock = 1472;
// The count is an int32 directly before the table: 1600 + 4 = 1604.
constexpr std::size_t kColorCount = 1600;
constexpr std::size_t kColorTable = 1604;
// An entry is 64 bytes of name, then two int32 values at 64 and 68.
constexpr std::size_t kColorSize = 72;
// A full table of 16 colours ends at 1604 + 16 * 72 = 2756.
static_assert(kColorTable + kCvMaxColors * kColorSize <= 3934);

// The width written is that of T. Calls without an explicit type take it from the member passed,
// so changing a member's type in ACvJobInfo changes the file layout too.
template <typename T> void put(unsigned char* h, std::size_t at, T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::memcpy(h + at, bytes, sizeof(T)); // little-endian hosts only (as the whole build)
}

// The copy is needed because some fields lie off their natural alignment: the double at r + 60
// stands at byte 1532, which is no multiple of 8.
template <typename T> T get(const unsigned char* h, std::size_t at)
{
    T value;
    std::memcpy(&value, h + at, sizeof(T));
    return value;
}

// The array length is the field length, so resizing an array would overlap or shift its
// neighbours. The last byte is forced to NUL, which costs a text that fills all N bytes its last
// character.
template <std::size_t N> void putText(unsigned char* h, std::size_t at, const char (&text)[N])
{
    std::memcpy(h + at, text, N);
    h[at + N - 1] = 0;
}

template <std::size_t N> void getText(const unsigned char* h, std::size_t at, char (&text)[N])
{
    std::memcpy(text, h + at, N);
    text[N - 1] = 0;
}

// One read may return fewer bytes than asked, so it goes on until `size` is reached; the end of
// the file or an error before that gives false. The descriptor is left right behind the bytes
// read, which SetJobInfoToJobFile() relies on.
bool readWhole(int fd, unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// O_NONBLOCK keeps the open from waiting on a pipe. The type is checked on the open descriptor, so
// the check and the later reads concern the same file. The caller closes the descriptor.
int openRegular(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void vxEncodeJobHeader(const ACvJobInfo& info, const std::vector<ACvColorEntry>& colors,
                       unsigned char (&h)[kCvJobHeaderSize])
{
    // Bytes that no field covers, such as 866 to 869, stay zero instead of carrying old memory
    // into the file.
    std::memset(h, 0, sizeof h);
    h[0] = 4, h[1] = 8, h[2] = 5, h[3] = 5;
    put<int16_t>(h, 4, 6);
    put<int16_t>(h, 6, static_cast<int16_t>(kCvJobHeaderSize));
    putText(h, 8, info.nameText);
    putText(h, 264, info.sourcePath);
    putText(h, 520, info.manufacturer);
    putText(h, 584, info.model);
    putText(h, 648, info.text2);
    put(h, 776, info.placement1);
    put(h, 784, info.placement2);
    put(h, 792, info.scaledHeight);
    put(h, 800, info.scaledWidth);
    put(h, 808, info.mediaWidth);
    put(h, 816, info.mediaHeight);
    put(h, 824, info.copyGap);
    put(h, 832, info.value6);
    put(h, 840, info.value7);
    put(h, 848, info.submitTime);
    put<int32_t>(h, 852, 1);
    put(h, 856, info.resolutionH);
    put(h, 858, info.resolutionV);
    put(h, 860, info.copies);
    put(h, 862, info.word4);
    put(h, 864, info.short2);
    put(h, 870, info.fileKind);
    std::size_t r = kRasterBlock;
    put(h, r, info.pixelWidth);
    put(h, r + 4, info.pixelHeight);
    put(h, r + 8, info.bitsPerColor);
    put(h, r + 10, info.rasterFlags);
    put(h, r + 12, info.jobId);
    put(h, r + 16, info.xMin);
    put(h, r + 24, info.yMin);
    put(h, r + 32, info.xSize);
    put(h, r + 40, info.ySize);
    put(h, r + 48, info.scale);
    put(h, r + 56, info.rotate);
    put(h, r + 58, info.mirror);
    put(h, r + 60, info.xResolution);
    put(h, r + 68, info.yResolution);
    put(h, r + 76, info.bytesPerLine);
    put(h, r + 80, info.planes);
    // Colours past the 16th are dropped here; SetJobInfoToJobFile() refuses such a list before it
    // gets this far.
    const std::size_t count = colors.size() < kCvMaxColors ? colors.size() : kCvMaxColors;
    put<int32_t>(h, kColorCount, static_cast<int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kColorTable + i * kColorSize;
        putText(h, at, colors[i].name);
        put(h, at + 64, colors[i].spot);
        put(h, at + 68, colors[i].used);
    }
}

bool vxDecodeJobHeader(const unsigned char* h, std::size_t size, ACvJobInfo& info,
                       std::vector<ACvColorEntry>& colors)
{
    // The pointer and size are tested before any byte is read. A longer buffer is fine, as nothing
    // past the header is looked at.
    if (!h || size < kCvJobHeaderSize || h[0] != 4 || h[1] != 8 || h[2] != 5 || h[3] != 5 ||
        get<int16_t>(h, 4) != 6 || get<int16_t>(h, 6) != static_cast<int16_t>(kCvJobHeaderSize))
        return false;
    const int32_t count = get<int32_t>(h, kColorCount);
    // The count comes from the file and sizes both the list and the loop, so it is bounded first:
    // 16 reads up to byte 2755, while 17 or a negative value is refused.
    if (count < 0 || count > static_cast<int32_t>(kCvMaxColors))
        return false;
    // Decoded aside and handed over at the end, so the caller's `info` and `colors` keep their
    // values when the header is refused.
    ACvJobInfo out;
    getText(h, 8, out.nameText);
    getText(h, 264, out.sourcePath);
    getText(h, 520, out.manufacturer);
    getText(h, 584, out.model);
    getText(h, 648, out.text2);
    out.placement1 = get<double>(h, 776);
    out.placement2 = get<double>(h, 784);
    out.scaledHeight = get<double>(h, 792);
    out.scaledWidth = get<double>(h, 800);
    out.mediaWidth = get<double>(h, 808);
    out.mediaHeight = get<double>(h, 816);
    out.copyGap = get<double>(h, 824);
    out.value6 = get<double>(h, 832);
    out.value7 = get<double>(h, 840);
    out.submitTime = get<int32_t>(h, 848);
    out.resolutionH = get<int16_t>(h, 856);
    out.resolutionV = get<int16_t>(h, 858);
    out.copies = get<int16_t>(h, 860);
    out.word4 = get<int16_t>(h, 862);
    out.short2 = get<int16_t>(h, 864);
    out.fileKind = get<int16_t>(h, 870);
    const std::size_t r = kRasterBlock;
    out.pixelWidth = get<uint32_t>(h, r);
    out.pixelHeight = get<uint32_t>(h, r + 4);
    out.bitsPerColor = get<int16_t>(h, r + 8);
    out.rasterFlags = get<int16_t>(h, r + 10);
    out.jobId = get<int32_t>(h, r + 12);
    out.xMin = get<double>(h, r + 16);
    out.yMin = get<double>(h, r + 24);
    out.xSize = get<double>(h, r + 32);
    out.ySize = get<double>(h, r + 40);
    out.scale = get<double>(h, r + 48);
    out.rotate = get<int16_t>(h, r + 56);
    out.mirror = get<int16_t>(h, r + 58);
    out.xResolution = get<double>(h, r + 60);
    out.yResolution = get<double>(h, r + 68);
    out.bytesPerLine = get<uint32_t>(h, r + 76);
    out.planes = get<uint32_t>(h, r + 80);
    std::vector<ACvColorEntry> list(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t at = kColorTable + i * kColorSize;
        getText(h, at, list[i].name);
        list[i].spot = get<int32_t>(h, at + 64);
        list[i].used = get<int32_t>(h, at + 68);
    }
    info = out;
    colors = std::move(list);
    return true;
}

int SetJobInfoToJobFile(const char* path, const ACvJobInfo& info, const std::vector<ACvColorEntry>& colors,
                        int keepData)
{
    if (!path || !*path || colors.size() > kCvMaxColors)
        return 0;
    unsigned char header[kCvJobHeaderSize];
    vxEncodeJobHeader(info, colors, header);
    // Closes the old file on every way out, early returns and exceptions included.
    struct Source {
        int fd = -1;
        ~Source()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } source;
    if (keepData) {
        source.fd = openRegular(path);
        unsigned char old[kCvJobHeaderSize];
        // Reading the old header proves that the file is long enough and moves the descriptor past
        // it; the content is not checked. Of a 10000-byte file, the loop below then copies the
        // remaining 6060 bytes behind the new header.
        if (source.fd < 0 || !readWhole(source.fd, old, sizeof old))
            return 0;
    }
    try {
        // The tile file's job information before the RIP starts; the RIP replaces the file with
        // its output. Not synced: only a power loss can lose it.
        ASafeFile out{std::string(path)};
        out.skipSyncs();
        out.write(header, sizeof header);
        if (source.fd >= 0) {
            unsigned char block[65536];
            for (;;) {
                const ssize_t n = ::read(source.fd, block, sizeof block);
                if (n < 0)
                    return 0;
                if (n == 0)
                    break;
                out.write(block, static_cast<std::size_t>(n));
            }
        }
        // Reached only after the whole rest has been copied; a read error returns before it.
        out.commit();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int GetJobInfoFromJobFile(const char* path, ACvJobInfo& info, std::vector<ACvColorEntry>& colors)
{
    if (!path)
        return 0;
    const int fd = openRegular(path);
    if (fd < 0)
        return 0;
    unsigned char header[kCvJobHeaderSize];
    const bool read = readWhole(fd, header, sizeof header);
    ::close(fd);
    // Without the `read` test, a file shorter than the header would be decoded from partly unset
    // memory.
    return read && vxDecodeJobHeader(header, sizeof header, info, colors) ? 1 : 0;
}
