// One tile's print: tile raster in, PWG raster out (libcups).

#include "PwgPrint.h"

#include "production/CvTileRecords.h"

#include <cups/raster.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr uint32_t kMaxPixels = 200000;
constexpr uint32_t kMaxBytesPerLine = 64u << 20;
constexpr double kMaxResolution = 10000.0;
constexpr std::size_t kMaxBandBytes = 16u << 20;

bool sameName(const char* a, const char* b)
{
    return ::strncasecmp(a, b, 64) == 0;
}

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool readAt(int fd, unsigned char* to, std::size_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, to, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

} // namespace

APwgPrint::~APwgPrint()
{
    if (m_raster)
        cupsRasterClose(m_raster);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool APwgPrint::fail(const std::string& why)
{
    m_error = why;
    return false;
}

bool APwgPrint::open(const std::string& tilePath, int32_t optionMode)
{
    // The tile lies in a folder others may write: no link is followed and only a regular file read.
    m_fd = ::open(tilePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        return fail("cannot open the tile file " + tilePath);
    struct stat st {
    };
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("the tile file is not a regular file");
    unsigned char header[kCvJobHeaderSize];
    if (!readAt(m_fd, header, sizeof header, 0) ||
        !vxDecodeJobHeader(header, sizeof header, m_info, m_colors))
        return fail("the tile file has no job header");

    const ACvJobInfo& i = m_info;
    const int bits = i.bitsPerColor;
    if (i.pixelWidth < 1 || i.pixelWidth > kMaxPixels || i.pixelHeight < 1 || i.pixelHeight > kMaxPixels)
        return fail("the tile's raster size is out of range");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return fail("the tile's bits per colour are not 1, 2, 4, 8 or 16");
    if (i.planes != 1 && i.planes != 4)
        return fail("the tile's raster has neither 1 nor 4 components");
    if (i.rasterFlags < 1)
        return fail("the tile has no pages");
    if (!(i.xResolution >= 1.0 && i.xResolution <= kMaxResolution && i.yResolution >= 1.0 &&
          i.yResolution <= kMaxResolution))
        return fail("the tile's resolution is out of range");
    const uint64_t lineBits = uint64_t(i.pixelWidth) * i.planes * uint64_t(bits);
    if (i.bytesPerLine < (lineBits + 7) / 8 || i.bytesPerLine > kMaxBytesPerLine)
        return fail("the tile's bytes per line do not hold its pixels");
    m_pages = static_cast<uint32_t>(i.rasterFlags);
    m_inComponents = i.planes;
    // Each factor is bounded above, so the product fits 64 bits.
    const uint64_t rasterBytes = uint64_t(m_pages) * i.pixelHeight * i.bytesPerLine;
    // The raster follows the records after the header (the colour table ends them).
    std::vector<ACutColorEntry> table;
    uint64_t start = 0;
    if (!vxReadTileRecordsFrom(m_fd, table, &start))
        return fail("the tile file's records after its header are damaged");
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (start > fileSize || fileSize - start < rasterBytes)
        return fail("the tile file is shorter than its raster");
    m_rasterStart = static_cast<int64_t>(start);

    if (optionMode > 0 && optionMode < kPwgOptionModeCount) {
        m_mode = static_cast<APwgMode>(optionMode - 1);
    } else {
        // The job's own colours: light inks when its colours name them, gray for one component.
        const bool light = std::any_of(m_colors.begin(), m_colors.end(), [](const ACvColorEntry& c) {
            return sameName(c.name, "LCyan") || sameName(c.name, "LMagenta");
        });
        m_mode = light ? APwgMode::LightCmyk : m_inComponents == 1 ? APwgMode::Gray : APwgMode::Cmyk;
    }
    m_outComponents = m_mode == APwgMode::LightCmyk ? 6 : m_mode == APwgMode::Gray ? 1 : 4;
    return true;
}

ssize_t APwgPrint::write(void* self, unsigned char* buffer, size_t length)
{
    static_cast<APwgPrint*>(self)->m_output.append(reinterpret_cast<const char*>(buffer), length);
    return static_cast<ssize_t>(length);
}

bool APwgPrint::begin()
{
    m_output.clear();
    m_raster = cupsRasterOpenIO(&APwgPrint::write, this, CUPS_RASTER_WRITE_PWG);
    if (!m_raster)
        return fail("libcups cannot open a PWG raster stream");
    m_page = 0;
    m_line = 0;
    return writePageHeader();
}

bool APwgPrint::writePageHeader()
{
    const int xdpi = static_cast<int>(std::lround(m_info.xResolution));
    const int ydpi = static_cast<int>(std::lround(m_info.yResolution));
    const double widthInches = double(m_info.pixelWidth) / xdpi;
    const double heightInches = double(m_info.pixelHeight) / ydpi;
    const char* type = m_mode == APwgMode::LightCmyk ? "device6_8"
                       : m_mode == APwgMode::Gray    ? "black_8"
                                                     : "cmyk_8";
    pwg_media_t* media = pwgMediaForSize(static_cast<int>(std::lround(widthInches * 2540.0)),
                                         static_cast<int>(std::lround(heightInches * 2540.0)));
    if (!media) // a page too small for a size name: the sizes below are set all the same
        media = pwgMediaForPWG("na_letter_8.5x11in");
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    if (!media || !cupsRasterInitPWGHeader(&h, media, type, xdpi, ydpi, "one-sided", nullptr))
        return fail("libcups cannot make a PWG page header");
    // The page is the tile's raster, whatever the nearest named size.
    h.cupsWidth = m_info.pixelWidth;
    h.cupsHeight = m_info.pixelHeight;
    h.cupsBytesPerLine = m_info.pixelWidth * m_outComponents;
    h.PageSize[0] = static_cast<unsigned>(std::lround(widthInches * 72.0));
    h.PageSize[1] = static_cast<unsigned>(std::lround(heightInches * 72.0));
    h.cupsPageSize[0] = static_cast<float>(widthInches * 72.0);
    h.cupsPageSize[1] = static_cast<float>(heightInches * 72.0);
    h.cupsInteger[0] = m_pages; // the total page count
    if (!cupsRasterWriteHeader2(m_raster, &h))
        return fail("libcups cannot write a PWG page header");
    return true;
}

void APwgPrint::convertLine(const unsigned char* in, unsigned char* out) const
{
    const int bits = m_info.bitsPerColor;
    const unsigned maxValue = bits >= 8 ? 255u : (1u << bits) - 1u;
    const auto sample = [&](std::size_t index) -> unsigned {
        if (bits == 16)
            return in[index * 2]; // the high byte of a big-endian sample
        if (bits == 8)
            return in[index];
        const std::size_t bit = index * static_cast<std::size_t>(bits);
        const unsigned byte = in[bit / 8];
        const unsigned value = (byte >> (8 - bits - bit % 8)) & maxValue;
        return value * 255u / maxValue;
    };
    // Light inks carry half the strength: amounts up to 127 print in light ink alone, the rest
    // adds the full-strength ink.
    const auto dark = [](unsigned v) { return v > 127 ? (v - 127) * 255u / 128u : 0u; };
    const auto light = [](unsigned v) { return std::min(v, 127u) * 2u; };
    for (uint32_t x = 0; x < m_info.pixelWidth; ++x) {
        unsigned c = 0, m = 0, y = 0, k = 0;
        if (m_inComponents == 1) {
            k = sample(x);
        } else {
            const std::size_t at = std::size_t(x) * 4;
            c = sample(at);
            m = sample(at + 1);
            y = sample(at + 2);
            k = sample(at + 3);
        }
        switch (m_mode) {
        case APwgMode::Cmyk:
            out[0] = uint8_t(c), out[1] = uint8_t(m), out[2] = uint8_t(y), out[3] = uint8_t(k);
            out += 4;
            break;
        case APwgMode::LightCmyk:
            out[0] = uint8_t(dark(c)), out[1] = uint8_t(dark(m)), out[2] = uint8_t(y), out[3] = uint8_t(k);
            out[4] = uint8_t(light(c)), out[5] = uint8_t(light(m));
            out += 6;
            break;
        case APwgMode::Gray:
            *out++ = uint8_t(std::min(255u, k + (c + m + y) / 3));
            break;
        }
    }
}

bool APwgPrint::step()
{
    m_output.clear();
    if (!m_raster || done())
        return fail("nothing left to print");
    if (m_line >= m_info.pixelHeight) {
        ++m_page;
        m_line = 0;
        if (done())
            return true;
        if (!writePageHeader())
            return false;
    }
    const std::size_t inLine = m_info.bytesPerLine;
    // A band holds at most kMaxBandBytes of the tile, however wide its lines.
    const uint32_t bandLines =
        static_cast<uint32_t>(std::clamp<std::size_t>(kMaxBandBytes / inLine, 1, kBandLines));
    const uint32_t lines = std::min(bandLines, m_info.pixelHeight - m_line);
    const std::size_t outLine = std::size_t(m_info.pixelWidth) * m_outComponents;
    // The buffers stay from band to band: a fresh band of megabytes would be mapped and zeroed
    // each time.
    m_band.resize(inLine * lines);
    m_converted.resize(outLine);
    const int64_t at = m_rasterStart + int64_t((uint64_t(m_page) * m_info.pixelHeight + m_line) * inLine);
    if (!readAt(m_fd, m_band.data(), m_band.size(), at))
        return fail("the tile file ends inside its raster");
    // 8-bit CMYK printed as CMYK: each line's pixels are the PWG line as they are.
    const bool asIs = m_mode == APwgMode::Cmyk && m_inComponents == 4 && m_info.bitsPerColor == 8;
    for (uint32_t l = 0; l < lines; ++l) {
        unsigned char* line = m_band.data() + std::size_t(l) * inLine;
        if (!asIs) {
            convertLine(line, m_converted.data());
            line = m_converted.data();
        }
        if (cupsRasterWritePixels(m_raster, line, static_cast<unsigned>(outLine)) != outLine)
            return fail("libcups cannot write the raster");
    }
    m_line += lines;
    if (m_line >= m_info.pixelHeight && m_page + 1 >= m_pages) {
        m_page = m_pages; // the last page is complete
        cupsRasterClose(m_raster);
        m_raster = nullptr;
    }
    return true;
}
