/*
 * Turns a PWG raster stream held in memory into decoded pages. After the sync word, one offset
 * walks the bytes: each round takes a fixed-size header, checks it, then expands line groups into
 * a zeroed pixel buffer until the page has its full height. The offset then stands on the next
 * header. The first fault stops the reading with a message, and pages finished before it stay in
 * the caller's vector.
 */
#include "PwgReader.h"

#include <cstring>

namespace
{

constexpr std::size_t kHeaderSize = 1796;

uint32_t be32(const unsigned char* p)
{
    // The casts come before the shifts because a plain byte promotes to signed int, where a top
    // byte of 0x80 or more shifted by 24 would not fit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// White is no colorant for the ink spaces and full value for the light ones.
bool whiteIsZero(uint32_t colorSpace)
{
    return colorSpace == 3 || colorSpace == 6 || (colorSpace >= 48 && colorSpace <= 62);
}

} // namespace

bool vxReadPwg(const std::string& bytes, std::vector<APwgPage>& pages, std::string& error)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 4 || std::memcmp(data, "RaS2", 4) != 0) {
        error = "no PWG sync word";
        return false;
    }
    std::size_t at = 4;
    while (at < size) {
        // The loop condition keeps the offset below the size, so this subtraction cannot wrap. A
        // stream of the sync word alone never gets here and succeeds with no pages.
        if (size - at < kHeaderSize) {
            error = "page header cut short";
            return false;
        }
        const unsigned char* h = data + at;
        APwgPage page;
        // The length is capped at 64 so that a name without a terminator does not run on into the
        // rest of the header.
        page.pwgRaster.assign(reinterpret_cast<const char*>(h),
                              ::strnlen(reinterpret_cast<const char*>(h), 64));
        page.xdpi = be32(h + 276);
        page.ydpi = be32(h + 280);
        page.pageWidth = be32(h + 352);
        page.pageHeight = be32(h + 356);
        page.width = be32(h + 372);
        page.height = be32(h + 376);
        page.bitsPerColor = be32(h + 384);
        page.bitsPerPixel = be32(h + 388);
        page.bytesPerLine = be32(h + 392);
        page.colorOrder = be32(h + 396);
        page.colorSpace = be32(h + 400);
        page.numColors = be32(h + 420);
        page.totalPageCount = be32(h + 452);
        at += kHeaderSize;
        // Whole-byte pixels and unpadded lines are required, since the runs below count in pixels:
        // 200 pixels of 32 bits must give 800 bytes per line. The product is taken in 64 bits so
        // it cannot wrap into a false match.
        if (page.pwgRaster != "PwgRaster" || page.bitsPerPixel % 8 != 0 || page.bitsPerPixel == 0 ||
            page.width == 0 || page.height == 0 || page.width > 200000 || page.height > 200000 ||
            uint64_t(page.width) * (page.bitsPerPixel / 8) != page.bytesPerLine) {
            error = "unsupported page header";
            return false;
        }
        const std::size_t pixelBytes = page.bitsPerPixel / 8;
        const uint8_t white = whiteIsZero(page.colorSpace) ? 0x00 : 0xFF;
        page.pixels.assign(std::size_t(page.height) * page.bytesPerLine, 0);
        uint32_t y = 0;
        while (y < page.height) {
            if (at >= size) {
                error = "page data cut short";
                return false;
            }
            // The count is stored less one: 0 means a single line, 255 means 256 equal lines.
            const uint32_t repeat = uint32_t(data[at++]) + 1;
            uint8_t* line = page.pixels.data() + std::size_t(y) * page.bytesPerLine;
            std::size_t x = 0;
            while (x < page.bytesPerLine) {
                if (at >= size) {
                    error = "line data cut short";
                    return false;
                }
                const unsigned control = data[at++];
                if (control == 128) {
                    std::memset(line + x, white, page.bytesPerLine - x);
                    x = page.bytesPerLine;
                } else if (control > 128) {
                    // 255 gives 2 pixels and 129 gives 128.
                    const std::size_t n = (257 - control) * pixelBytes;
                    if (n > page.bytesPerLine - x || n > size - at) {
                        error = "literal run overflows";
                        return false;
                    }
                    std::memcpy(line + x, data + at, n);
                    at += n;
                    x += n;
                } else {
                    const std::size_t n = (control + 1) * pixelBytes;
                    // The output must have room for the whole run, but the input holds just one
                    // pixel of it, hence the two different sizes.
                    if (n > page.bytesPerLine - x || pixelBytes > size - at) {
                        error = "repeat run overflows";
                        return false;
                    }
                    for (std::size_t i = 0; i < n; i += pixelBytes)
                        std::memcpy(line + x + i, data + at, pixelBytes);
                    at += pixelBytes;
                    x += n;
                }
            }
            // The first line is decoded in place and copied downwards. The height test stops the
            // copies at the last row, so an excessive repeat writes nothing outside the buffer
            // before it is refused below.
            for (uint32_t r = 1; r < repeat && y + r < page.height; ++r)
                std::memcpy(line + std::size_t(r) * page.bytesPerLine, line, page.bytesPerLine);
            if (repeat > page.height - y) {
                error = "line repeat past the page";
                return false;
            }
            y += repeat;
        }
        pages.push_back(std::move(page));
    }
    return true;
}
