// The cut family's page bitmaps: a page of the job's preview file read into a bitmap.
//
// The preview file holds one complete bitmap file per page, one after another, then one 48-byte
// directory entry per page (i32 file offset of the page's bitmap file, i32 its size including the
// 14-byte file header, 40 bytes not read) and last an i32 page count. Every number read is checked
// against the file before it is used: a damaged file gives no bitmap.

#include "gdi/CBitmap.h"
#include "quellix/engine/ACutJob.h"
#include "win/WinPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int64_t kEntrySize = 48;
constexpr int64_t kFileHeaderSize = 14;
constexpr int64_t kInfoHeaderSize = 40;

uint32_t u32(const unsigned char* p)
{
    // Little-endian: the bytes 2C 01 00 00 give 300. The top byte is made unsigned before its
    // shift, since 0x80 or more shifted by 24 does not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t i32(const unsigned char* p)
{
    return static_cast<int32_t>(u32(p));
}

uint16_t u16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

class ReadOnlyFile
{
  public:
    explicit ReadOnlyFile(const std::string& path)
    {
        // O_NOFOLLOW refuses a symbolic link as the last path part, and O_NONBLOCK keeps the open
        // from waiting on a pipe; the check below then lets only regular files through.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {
        };
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_size = st.st_size;
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool isOpen() const { return m_fd >= 0; }
    int64_t size() const { return m_size; }
    bool read(int64_t at, void* into, int64_t count) const
    {
        // Compared by subtraction, so that at + count cannot overflow. The read is all or nothing:
        // a file that has shrunk since it was opened makes pread return 0, which is a failure.
        if (at < 0 || count < 0 || at > m_size || count > m_size - at)
            return false;
        auto* out = static_cast<char*>(into);
        while (count > 0) {
            const ssize_t got = ::pread(m_fd, out, static_cast<size_t>(count), at);
            if (got <= 0)
                return false;
            out += got;
            at += got;
            count -= got;
        }
        return true;
    }

  private:
    int m_fd = -1;
    int64_t m_size = 0;
};

void refuse(uint32_t job, const std::string& path, const char* why)
{
    std::fprintf(stderr, "job %u: the preview %s is refused: %s\n", job, path.c_str(), why);
}

} // namespace

CBitmap* ACutJob::GetPageBitmap(int page, HGLOBAL* bits)
{
    if (bits)
        *bits = nullptr;
    AString id;
    if (!GetJobIDFile(&id))
        return nullptr;
    bool opened = false;
    CBitmap* bitmap = vxReadPreviewPage(*this, vxHostPath((id + ".bmp").c_str()), true, page, bits, &opened);
    if (!opened) {
        // No preview yet: it is made, and asked for again later.
        GetPreviewFile(nullptr, 1);
        return nullptr;
    }
    // Reached whenever the file could be opened, so the bitmap may still be null for a refused
    // page. A refused file does not ask for a new preview; only a file that did not open does.
    m_info.jobFlags = static_cast<int16_t>(m_info.jobFlags | 0x1);
    return bitmap;
}

CBitmap* vxReadPreviewPage(AJob& job, const std::string& path, bool multiPage, int page, HGLOBAL* bits,
                           bool* opened)
{
    if (bits)
        *bits = nullptr;
    if (opened)
        *opened = false;
    // The checks work inward: directory entry, file header, bitmap header, then pixel extent. Each
    // makes the reads of the next one stay within bounds.
    ReadOnlyFile file(path);
    if (!file.isOpen())
        return nullptr;
    if (opened)
        *opened = true;
    const int64_t size = file.size();
    int64_t offset = 0;
    int64_t length = size;
    if (multiPage) {
        unsigned char word[4];
        if (size < 4 + kEntrySize || !file.read(size - 4, word, 4)) {
            refuse(job.GetJobId(), path, "too short for a page directory");
            return nullptr;
        }
        const int64_t count = i32(word);
        // Dividing gives the most entries the file has room for: 1000 bytes allow 996 / 48 = 20.
        // This also keeps the directory's start from going negative.
        if (count < 1 || count > (size - 4) / kEntrySize) {
            refuse(job.GetJobId(), path, "the page count does not fit the file");
            return nullptr;
        }
        if (page < 0 || page >= count) {
            refuse(job.GetJobId(), path, "no such page");
            return nullptr;
        }
        const int64_t directory = size - 4 - count * kEntrySize;
        unsigned char entry[8];
        // Counted back from the end: with 3 pages in 10000 bytes the directory starts at 9852, and
        // page 1 has its entry at 10000 - 4 - 2 * 48 = 9900.
        if (!file.read(size - 4 - (count - page) * kEntrySize, entry, sizeof entry)) {
            refuse(job.GetJobId(), path, "the directory cannot be read");
            return nullptr;
        }
        offset = i32(entry);
        // The length must cover both headers, 54 bytes, so at least 40 bytes remain for the header
        // fields read below; the page must also end before the directory.
        length = i32(entry + 4);
        if (offset < 0 || length < kFileHeaderSize + kInfoHeaderSize || offset > directory ||
            length > directory - offset) {
            refuse(job.GetJobId(), path, "the page lies outside the bitmaps");
            return nullptr;
        }
    } else if (page != 0 || length < kFileHeaderSize + kInfoHeaderSize || length > INT32_MAX) {
        // One bitmap file holds the one page (of a size a directory entry could name).
        refuse(job.GetJobId(), path, page != 0 ? "no such page" : "not the size of a bitmap file");
        return nullptr;
    }
    unsigned char fileHeader[kFileHeaderSize];
    if (!file.read(offset, fileHeader, kFileHeaderSize) || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        refuse(job.GetJobId(), path, "the page is no bitmap file");
        return nullptr;
    }
    // The file header is left out: the memory holds the info header and what follows it, the form
    // in which the caller gets it through bits.
    const size_t dibSize = static_cast<size_t>(length - kFileHeaderSize);
    HGLOBAL memory = GlobalAlloc(GHND, dibSize);
    auto* dib = memory ? static_cast<unsigned char*>(GlobalLock(memory)) : nullptr;
    if (!dib || !file.read(offset + kFileHeaderSize, dib, static_cast<int64_t>(dibSize))) {
        if (memory) {
            GlobalUnlock(memory);
            GlobalFree(memory);
        }
        refuse(job.GetJobId(), path, "the page cannot be read");
        return nullptr;
    }
    // From here on a failing exit must go through this, or the locked memory would leak.
    auto fail = [&](const char* why) -> CBitmap* {
        GlobalUnlock(memory);
        GlobalFree(memory);
        refuse(job.GetJobId(), path, why);
        return nullptr;
    };
    const uint32_t headerSize = u32(dib);
    const int32_t width = i32(dib + 4);
    const int32_t height = i32(dib + 8);
    const uint16_t planes = u16(dib + 12);
    const uint16_t bitCount = u16(dib + 14);
    const uint32_t compression = u32(dib + 16);
    // Larger headers than 40 bytes are accepted as long as they lie within the page.
    if (headerSize < kInfoHeaderSize || headerSize > dibSize)
        return fail("the bitmap header does not fit the page");
    if (planes != 1 || compression != 0 || (bitCount != 24 && bitCount != 32))
        return fail("only uncompressed 24- and 32-bit pages are read");
    if (width < 1 || width > CBitmap::kMaxSide || height == 0 || height < -CBitmap::kMaxSide ||
        height > CBitmap::kMaxSide)
        return fail("the page's size is out of range");
    const unsigned char* pixels = job.FindDIBBits(dib, dibSize);
    const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes with one of padding.
    const size_t rowBytes = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    // The offset is checked first, because the unsigned subtraction after it would wrap if the
    // pixels began past the end.
    if (!pixels || static_cast<size_t>(pixels - dib) > dibSize ||
        rowBytes * rows > dibSize - static_cast<size_t>(pixels - dib))
        return fail("the pixels run past the page");
    auto* bitmap = new CBitmap();
    // The bitmap has 24 bits whatever the page has; for a 32-bit page the copy below drops each
    // pixel's fourth byte.
    if (!bitmap->CreateBitmap(width, static_cast<int>(rows), 1, 24)) {
        delete bitmap;
        return fail("no memory for the bitmap");
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3);
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* row = pixels + r * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const unsigned char* px = row + static_cast<size_t>(x) * (bitCount / 8);
            std::memcpy(&bgr[static_cast<size_t>(x) * 3], px, 3);
        }
        // Rows run bottom-up unless the height is negative.
        const int y = height > 0 ? static_cast<int>(rows - 1 - r) : static_cast<int>(r);
        // With 4 rows and a positive height, row 0 of the file lands at y 3 and row 3 at y 0.
        bitmap->SetRow24(y, 0, width, bgr.data());
    }
    // Unlocked before it is handed over: the caller then owns the handle and must free it. Without
    // bits the memory is freed here, as the bitmap has its pixels by now.
    GlobalUnlock(memory);
    if (bits)
        *bits = memory;
    else
        GlobalFree(memory);
    return bitmap;
}
