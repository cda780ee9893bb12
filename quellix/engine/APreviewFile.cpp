/*
 * Reads the page directory at the end of a preview file and formats tile progress text. The file
 * reader takes the page count from the last four bytes, loads just the directory and count, and
 * passes them to the buffer reader. That one checks the count again and each entry, and fills the
 * caller's list only when all pass. Failures return false with a text in the error argument.
 */
#include "quellix/engine/APreviewFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Copies the bytes because a directory may start at any address, where a direct typed read could
// be misaligned. The caller makes sure that enough bytes are there.
template <typename T> T at(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

bool vxReadPreviewDirectory(const unsigned char* tail, std::size_t tailSize, uint64_t fileSize,
                            std::vector<APreviewEntry>& entries, std::string& error)
{
    // Cleared first, so a failed read leaves an empty list and not the entries of an earlier file.
    entries.clear();
    if (!tail || tailSize < 4 || tailSize > fileSize)
        return error = "the preview file is too short", false;
    const int32_t count = at<int32_t>(tail + tailSize - 4);
    if (count < 1 || count > kMaxPreviewPages)
        return error = "the preview file's page count is out of range", false;
    // Three pages take 3 * 48 + 4 = 148 bytes, so in a 10000-byte file the bitmaps must end by
    // byte 9852.
    const uint64_t directory = static_cast<uint64_t>(count) * kPreviewEntrySize + 4;
    if (directory > tailSize)
        return error = "the preview directory does not fit the file", false;
    const uint64_t bitmapsEnd = fileSize - directory;
    const unsigned char* p = tail + tailSize - directory;
    std::vector<APreviewEntry> list(static_cast<std::size_t>(count));
    for (APreviewEntry& e : list) {
        e.offset = at<int32_t>(p);
        e.size = at<int32_t>(p + 4);
        e.left = at<double>(p + 8);
        e.bottom = at<double>(p + 16);
        e.right = at<double>(p + 24);
        e.top = at<double>(p + 32);
        // Bytes 40 to 43 of the entry are skipped.
        e.repeat = at<int32_t>(p + 44);
        p += kPreviewEntrySize;
        // The sign is tested before the casts, and the sum is made in 64 bits, where two large
        // 32-bit values cannot overflow.
        if (e.offset < 0 || e.size < kMinPreviewBitmap ||
            static_cast<uint64_t>(e.offset) + static_cast<uint64_t>(e.size) > bitmapsEnd)
            return error = "a preview page lies outside the file or is too small", false;
        if (!std::isfinite(e.left) || !std::isfinite(e.bottom) || !std::isfinite(e.right) ||
            !std::isfinite(e.top))
            return error = "a preview page box is not finite", false;
    }
    entries = std::move(list);
    return true;
}

bool vxReadPreviewFile(const std::string& path, std::vector<APreviewEntry>& entries, std::string& error)
{
    // Without O_NONBLOCK, opening a named pipe would hang until a writer came; the file type is
    // checked on the open descriptor next.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return error = "the preview file does not open", false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4) {
        ::close(fd);
        return error = "the preview file is no regular file of its form", false;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    // The count first, then exactly the directory it names.
    unsigned char count[4];
    if (::pread(fd, count, 4, static_cast<off_t>(fileSize - 4)) != 4) {
        ::close(fd);
        return error = "the preview file cannot be read", false;
    }
    const int32_t pages = at<int32_t>(count);
    if (pages < 1 || pages > kMaxPreviewPages) {
        ::close(fd);
        return error = "the preview file's page count is out of range", false;
    }
    // The limit keeps the read position from wrapping below zero. A 100-byte file that claims 3
    // pages gives a tail of 100 bytes, which the directory reader refuses because it needs 148.
    const uint64_t tailSize =
        std::min<uint64_t>(fileSize, static_cast<uint64_t>(pages) * kPreviewEntrySize + 4);
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(fileSize - tailSize));
    ::close(fd);
    if (n != static_cast<ssize_t>(tail.size()))
        return error = "the preview file cannot be read", false;
    return vxReadPreviewDirectory(tail.data(), tail.size(), fileSize, entries, error);
}

std::string vxTilePercentText(long percent, bool single, long page, long tile)
{
    // A percent of 130 shows as 100. Page 2, tile 5 at 40 percent gives "2:5 40%".
    const long shown = std::clamp(percent, 0L, 100L);
    char text[64];
    if (single)
        std::snprintf(text, sizeof text, "%ld%%", shown);
    else
        std::snprintf(text, sizeof text, "%ld:%ld %ld%%", page, tile, shown);
    return text;
}
