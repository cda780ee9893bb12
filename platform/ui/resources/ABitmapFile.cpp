/*
 * Loads an uncompressed BMP from disk into a 24-bit bitmap. loadBitmapFile works in stages:
 * readRegularFile takes the whole file into memory, checkBmpHeaders tests the header fields,
 * decodeImageFile turns the bytes into 32-bit pixels, and these go through a local bitmap into the
 * caller's. The header check has to stay ahead of the decoding, which then sees only files that
 * passed it. A stage that fails gives its reason and ends the load.
 */
#include "ui/resources/ABitmapFile.h"

#include "gdi/CBitmap.h"
#include "ui/resources/AResourceScript.h"
#include "ui/resources/AResources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ui
{

namespace
{

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Returns false itself, so that a check can store its reason and leave in one statement; a null
// error drops the reason.
bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// The file's bytes; false with the reason.
bool readRegularFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_NOFOLLOW refuses a
    // link as the last part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, path + ": " + std::strerror(errno));
    struct stat st {
    };
    // Type and size are asked of the open descriptor, not of the path, so they describe the very
    // file that is read below.
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error, path + ": not a regular file");
    }
    if (st.st_size < 0 || uint64_t(st.st_size) > kMaxBitmapFileBytes) {
        ::close(fd);
        return fail(error, path + ": larger than " + std::to_string(kMaxBitmapFileBytes) + " bytes");
    }
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    // read may deliver less than asked, so the loop goes on from done. A signal (EINTR) is
    // retried; end of file or another error leaves done short, which is refused below.
    while (done < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != bytes->size())
        return fail(error, path + ": the file changed size while it was read");
    return true;
}

// The checks of the file header and of the fields the common image check leaves open.
bool checkBmpHeaders(const std::vector<uint8_t>& d, std::string* error)
{
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return fail(error, "not a BMP file");
    if (le32(d.data() + 2) != d.size())
        return fail(error, "a BMP file whose stated size " + std::to_string(le32(d.data() + 2)) +
                               " is not its size " + std::to_string(d.size()));
    if (le32(d.data() + 6) != 0)
        return fail(error, "a BMP file with non-zero reserved words");
    const uint32_t offset = le32(d.data() + 10), headerSize = le32(d.data() + 14);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return fail(error, "a BMP file with an info header of " + std::to_string(headerSize) + " bytes");
    if (offset < 14 + uint64_t(headerSize) || offset > d.size())
        return fail(error, "a BMP file whose pixels start outside the file");
    int w = 0, h = 0;
    std::string why;
    // After this call w and h are 1 to 32767 and the depth is 1, 4, 8, 24 or 32, which the shifts
    // by bpp below depend on.
    if (!checkResourceImage(d.data(), d.size(), &w, &h, &why))
        return fail(error, why);
    const unsigned bpp = unsigned(d[28]) | (unsigned(d[29]) << 8);
    const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
    const uint32_t imageSize = le32(d.data() + 34);
    // Zero is accepted as not stated. For 5 x 2 pixels at 24 bits the stride is 16, so a stated
    // size must be at least 32 and at most what follows the offset.
    if (imageSize != 0 && (imageSize < stride * uint64_t(h) || imageSize > d.size() - offset))
        return fail(error, "a BMP file whose image size " + std::to_string(imageSize) +
                               " does not match its pixels");
    const uint32_t important = le32(d.data() + 50);
    const uint32_t colours = le32(d.data() + 46);
    if (bpp > 8 && colours != 0 && colours > (1u << 24))
        return fail(error, "a BMP file with an impossible colour count");
    if (important != 0 && bpp <= 8 && important > (colours ? colours : (1u << bpp)))
        return fail(error, "a BMP file with more important colours than colours");
    return true;
}

} // namespace

bool loadBitmapFile(const std::string& hostPath, CBitmap* out, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!readRegularFile(hostPath, &bytes, error))
        return false;
    if (!checkBmpHeaders(bytes, error))
        return false;
    int w = 0, h = 0;
    std::vector<uint32_t> argb;
    if (!decodeImageFile(bytes.data(), bytes.size(), &w, &h, &argb, error))
        return false;
    CBitmap loaded;
    if (!loaded.CreateBitmap(w, h, 1, 24))
        return fail(error, "no memory for a bitmap of " + std::to_string(w) + " x " + std::to_string(h));
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The low byte goes first and the top byte is dropped: 0xFF112233 is stored as 0x33,
            // 0x22, 0x11.
            const uint32_t v = argb[size_t(y) * size_t(w) + size_t(x)];
            row[size_t(x) * 3] = uint8_t(v);
            row[size_t(x) * 3 + 1] = uint8_t(v >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(v >> 16);
        }
        loaded.SetRow24(y, 0, w, row.data());
    }
    out->DeleteObject();
    if (!out->CreateBitmap(w, h, 1, 24))
        return fail(error, "no memory for a bitmap of " + std::to_string(w) + " x " + std::to_string(h));
    for (int y = 0; y < h; ++y) {
        loaded.GetRow24(y, 0, w, row.data());
        out->SetRow24(y, 0, w, row.data());
    }
    return true;
}

} // namespace ui
