/*
 * Turns a TIFF, JPEG or BMP job file into a one-page preview file. The type code picks a decoder,
 * and each decoder delivers the same top-down RGB raster, so the scaling and writing that follow
 * do not depend on the format. The raster is fitted to the requested box by nearest samples and
 * stored as a bottom-up bitmap, followed by a directory entry with the page size and by the page
 * count. The file is written under a temporary name and takes the target's place only once
 * complete.
 */
#include "RasterPreview.h"

#include "RipPages.h"
#include "gdi/APictureFiles.h"
#include "production/RipLibrary.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The manager must stay the first member: libjpeg hands back a pointer to it, and jpegFail casts
// that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that its error exit never returns, and its default one ends the process; the
// jump goes back to readJpeg instead.
void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Decodes a JPEG at a reduced scale (at least `minSide` pixels on its longer side when possible).
bool readJpeg(const std::string& path, int minSide, ARasterRGB& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Once this succeeds the stream owns the descriptor, so later exits call fclose and not close.
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return false;
    }
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.output_message = [](j_common_ptr) {};
    // Nothing with a destructor is made between here and the jump.
    if (setjmp(error.jump)) {
        // Errors raised by libjpeg during decoding arrive here, as does the size check below, so
        // this one place frees the decoder and closes the file.
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // This has to follow jpeg_read_header, which sets the default colour space. A CMYK JPEG, which
    // libjpeg does not convert to RGB, fails through the jump.
    info.out_color_space = JCS_RGB;
    const int longer = static_cast<int>(std::max(info.image_width, info.image_height));
    // The scale is halved while the longer side stays at minSide or more, down to 1/8. With 4000
    // pixels and a minSide of 600, 2000 and 1000 pass but 500 does not, so the denominator is 4.
    int denom = 1;
    while (denom < 8 && longer / (denom * 2) >= minSide)
        denom *= 2;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(denom);
    jpeg_start_decompress(&info);
    // The output size is final once decompression has started; it is checked here, in 64 bits,
    // before memory is taken for it.
    if (info.output_width == 0 || info.output_height == 0 ||
        static_cast<uint64_t>(info.output_width) * info.output_height > kMaxRasterPixels ||
        info.output_components != 3)
        jpegFail(reinterpret_cast<j_common_ptr>(&info));
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew on
        // each turn.
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// Reads n bytes, low byte first; the caller makes sure that they lie within the vector.
uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

// Uncompressed 24- and 32-bit Windows bitmaps.
bool readBmp(const std::string& path, ARasterRGB& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // 54 bytes are the file header and the smallest info header accepted, so the fixed fields can
    // be read without further checks. The upper limit bounds the memory, as the whole file is
    // loaded.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 54 || st.st_size > (1ll << 30)) {
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> b(static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::read(fd, b.data(), b.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(b.size()) || b[0] != 'B' || b[1] != 'M' || le(b, 14, 4) < 40)
        return false;
    const auto w = static_cast<int32_t>(le(b, 18, 4));
    const auto h = static_cast<int32_t>(le(b, 22, 4));
    const uint32_t bits = le(b, 28, 2), compression = le(b, 30, 4), offset = le(b, 10, 4);
    // INT32_MIN is refused because it has no positive counterpart and the negation below would
    // overflow.
    if (w <= 0 || h == 0 || h == INT32_MIN || (bits != 24 && bits != 32) || compression != 0)
        return false;
    const int height = h < 0 ? -h : h;
    if (w > kMaxRasterSide || height > kMaxRasterSide)
        return false;
    const std::size_t rowBytes = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
    // The offset is compared first, so the subtraction cannot wrap below zero.
    if (offset > b.size() || b.size() - offset < rowBytes * static_cast<std::size_t>(height))
        return false;
    out.width = w;
    out.height = height;
    out.rgb.assign(static_cast<std::size_t>(w) * height * 3, 0);
    for (int y = 0; y < height; ++y) {
        // A negative height marks rows stored top-down; otherwise the last stored row is the top
        // one. Both end up top-down in the raster.
        const uint8_t* row =
            b.data() + offset + rowBytes * static_cast<std::size_t>(h < 0 ? y : height - 1 - y);
        for (int x = 0; x < w; ++x) {
            // The step is 3 or 4 bytes; the fourth byte of a 32-bit pixel is ignored.
            const uint8_t* px = row + static_cast<std::size_t>(x) * (bits / 8);
            uint8_t* to = out.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            to[0] = px[2], to[1] = px[1], to[2] = px[0];
        }
    }
    return true;
}

void put(std::vector<uint8_t>& b, std::size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

int vxWriteRasterPreview(std::uint32_t code, const char* jobPath, const char* previewPath, int width,
                         int height)
{
    if (!jobPath || !previewPath || width < 1 || height < 1 || width > 4096 || height > 4096)
        return 0;
    ARasterRGB source;
    bool read = false;
    if (code == RipTypeCode("TIFF"))
        read = vxReadTiffRaster(jobPath, source);
    else if (code == RipTypeCode("JPEG"))
        read = readJpeg(jobPath, std::max(width, height), source);
    else if (code == RipTypeCode("BMP "))
        read = readBmp(jobPath, source);
    // A code that matches none of the three types leaves read false and ends here too.
    if (!read || source.width < 1 || source.height < 1)
        return 0;
    // Fit, keeping the proportions; nearest samples.
    const double fit =
        std::min(static_cast<double>(width) / source.width, static_cast<double>(height) / source.height);
    // The bitmap takes the fitted size and is not padded to the box: 3000 by 1000 into 200 by 200
    // gives 200 by 67. Small sources are enlarged, and a very thin one keeps at least one pixel.
    const int w = std::max(1, static_cast<int>(source.width * fit + 0.5));
    const int h = std::max(1, static_cast<int>(source.height * fit + 0.5));
    const std::size_t rowBytes = ((static_cast<std::size_t>(w) * 24 + 31) / 32) * 4;
    const std::size_t pageSize = 54 + rowBytes * static_cast<std::size_t>(h);
    std::vector<uint8_t> out(pageSize + 48 + 4, 0);
    out[0] = 'B';
    out[1] = 'M';
    put(out, 2, static_cast<uint32_t>(pageSize), 4);
    put(out, 10, 54, 4);
    put(out, 14, 40, 4);
    put(out, 18, static_cast<uint32_t>(w), 4);
    put(out, 22, static_cast<uint32_t>(h), 4);
    put(out, 26, 1, 2);
    put(out, 28, 24, 2);
    put(out, 34, static_cast<uint32_t>(rowBytes * static_cast<std::size_t>(h)), 4);
    put(out, 38, 2835, 4);
    put(out, 42, 2835, 4);
    for (int y = 0; y < h; ++y) {
        // Maps the output row back to its source row: at a fit of 0.5, row 10 takes source row 20.
        // The minimum keeps rounding from passing the last row.
        const int sy = std::min(source.height - 1, static_cast<int>(y / fit));
        uint8_t* to = out.data() + 54 + static_cast<std::size_t>(h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(source.width - 1, static_cast<int>(x / fit));
            const uint8_t* px = source.rgb.data() + (static_cast<std::size_t>(sy) * source.width + sx) * 3;
            to[3 * x] = px[2];
            to[3 * x + 1] = px[1];
            to[3 * x + 2] = px[0];
        }
    }
    double pageWidth = 0, pageHeight = 0;
    // Without a page size from the file, 72 raster pixels count as one unit, so 720 across give
    // 10.
    if (!vxRipPageSize(code, jobPath, 0, &pageWidth, &pageHeight))
        pageWidth = source.width / 72.0, pageHeight = source.height / 72.0;
    put(out, pageSize, 0, 4);
    put(out, pageSize + 4, static_cast<uint32_t>(pageSize), 4);
    // The two doubles are copied bytewise because the bitmap's length, 54 plus a multiple of 4,
    // leaves them unaligned.
    std::memcpy(out.data() + pageSize + 24, &pageWidth, 8);
    std::memcpy(out.data() + pageSize + 32, &pageHeight, 8);
    put(out, pageSize + 44, 1, 4);
    // The page count follows the 48-byte entry, whose own last word was set to 1 just before.
    put(out, pageSize + 48, 1, 4);
    const std::string part = std::string(previewPath) + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    const bool flushed = std::fflush(f) == 0;
    // The stream is closed before the rename, and a failure in any step removes the partial file
    // and leaves the old preview in place.
    if (std::fclose(f) != 0 || !written || !flushed || std::rename(part.c_str(), previewPath) != 0) {
        std::remove(part.c_str());
        return 0;
    }
    return 1;
}
