/*
 * Tells how many pages a job file has and how large one is, using bounded reads instead of a full
 * parse. Both entry points open the file through AFileBytes, which keeps the first and last 64
 * KiB, then branch on the caller's type code. PostScript kinds are searched as text, JPEG and BMP
 * are read from the head alone, and TIFF uses positioned reads across the file. The raster kinds
 * meet in rasterSize, which turns pixels and density into inches.
 */
#include "RipPages.h"

#include "production/RipLibrary.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr std::size_t kHeadBytes = 65536;
constexpr int kMaxTiffPages = 10000;

struct AFileBytes {
    std::string head, tail;
    std::uint64_t size = 0;
    int fd = -1;
    ~AFileBytes()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool open(const char* path)
    {
        if (!path)
            return false;
        // O_NONBLOCK keeps the open from hanging on a FIFO before fstat can reject it. When a
        // later check fails, the destructor still closes the descriptor.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        size = static_cast<std::uint64_t>(st.st_size);
        head = readAt(0, kHeadBytes);
        // Up to 64 KiB the head holds the whole file and the tail stays empty. Just above that
        // they overlap: with 70000 bytes the tail starts at 4464.
        tail = size > kHeadBytes ? readAt(size - kHeadBytes, kHeadBytes) : std::string();
        return true;
    }
    // Gives fewer bytes than asked near the end of the file and none past it or on error, so
    // callers must check the length.
    std::string readAt(std::uint64_t offset, std::size_t count) const
    {
        if (offset >= size)
            return {};
        std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset)), '\0');
        const ssize_t n = ::pread(fd, data.data(), data.size(), static_cast<off_t>(offset));
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }
};

// The numbers after a DSC comment's key (the first occurrence with numbers, "(atend)" skipped).
std::vector<double> dscNumbers(std::string_view text, std::string_view key, std::size_t wanted)
{
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        at += key.size();
        std::vector<double> values;
        std::size_t p = at;
        while (values.size() < wanted && p < text.size() && text[p] != '\r' && text[p] != '\n') {
            while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
                ++p;
            double v = 0;
            // from_chars does not skip blanks, hence the loop above. "(atend)" fails to parse,
            // leaves values short and sends the outer loop to the key's next occurrence.
            const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), v);
            if (ec != std::errc() || !std::isfinite(v))
                break;
            values.push_back(v);
            p = static_cast<std::size_t>(end - text.data());
        }
        if (values.size() == wanted)
            return values;
    }
    return {};
}

bool isPostScript(std::uint32_t code)
{
    return code == RipTypeCode("PS  ") || code == RipTypeCode("EPSF") || code == RipTypeCode("DCS ");
}

// TIFF: byte order aware reads inside the file.
struct Tiff {
    const AFileBytes& file;
    bool little = true;
    // Takes at most 4 bytes; a short read gives 0, which ends the directory walk or reads as an
    // absent value. Bytes 01 02 are 513 little-endian, 258 big-endian.
    std::uint32_t u(std::uint64_t at, int bytes) const
    {
        const std::string b = file.readAt(at, static_cast<std::size_t>(bytes));
        if (b.size() != static_cast<std::size_t>(bytes))
            return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto byte =
                static_cast<std::uint32_t>(static_cast<unsigned char>(b[static_cast<std::size_t>(i)]));
            v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return v;
    }
    // The IFD offsets, at most kMaxTiffPages, a loop ends the walk.
    std::vector<std::uint32_t> directories() const
    {
        std::vector<std::uint32_t> list;
        std::uint32_t at = u(4, 4);
        // Offsets below 8 are the terminating 0 or point into the 8-byte header.
        while (at >= 8 && at < file.size && list.size() < static_cast<std::size_t>(kMaxTiffPages)) {
            for (std::uint32_t seen : list)
                if (seen == at)
                    return list;
            list.push_back(at);
            const std::uint32_t entries = u(at, 2);
            // The link follows a 2-byte count and 12 bytes per entry: a directory at 8 with 10
            // entries has it at 130.
            at = u(at + 2 + 12ull * entries, 4);
        }
        return list;
    }
    // A tag's first value (SHORT, LONG, or RATIONAL as a double).
    double tag(std::uint32_t ifd, std::uint32_t wanted) const
    {
        // An absent tag, another type and a zero denominator all give 0, so callers must read 0 as
        // unknown.
        const std::uint32_t entries = std::min<std::uint32_t>(u(ifd, 2), 1000);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint64_t e = ifd + 2 + 12ull * i;
            if (u(e, 2) != wanted)
                continue;
            const std::uint32_t type = u(e + 2, 2);
            // A SHORT fills the first two bytes of the value field in either byte order. A
            // RATIONAL does not fit, so there the field holds its offset.
            if (type == 3)
                return u(e + 8, 2);
            if (type == 4)
                return u(e + 8, 4);
            if (type == 5) {
                const std::uint32_t at = u(e + 8, 4);
                const std::uint32_t den = u(at + 4, 4);
                return den ? static_cast<double>(u(at, 4)) / den : 0.0;
            }
            return 0;
        }
        return 0;
    }
};

// The negated comparisons catch zero, negative and NaN alike. An unknown x density becomes 72, an
// unknown y copies x, so 1440 pixels without density make 20 inches.
bool rasterSize(double pixelsWide, double pixelsHigh, double xPerInch, double yPerInch, double* w, double* h)
{
    if (!(pixelsWide > 0) || !(pixelsHigh > 0))
        return false;
    if (!(xPerInch > 0))
        xPerInch = 72.0;
    if (!(yPerInch > 0))
        yPerInch = xPerInch;
    *w = pixelsWide / xPerInch;
    *h = pixelsHigh / yPerInch;
    return std::isfinite(*w) && std::isfinite(*h);
}

// Does no bounds check; the caller must ensure that at + bytes stays within b.
std::uint32_t le(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]))
             << (8 * i);
    return v;
}

bool jpegSize(const std::string& b, double* w, double* h)
{
    double xDensity = 0, yDensity = 0;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF)
            return false;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
                                   static_cast<unsigned char>(b[at + 3]);
        // The length counts its own two bytes but not the marker, hence the minimum of 2 and the
        // step of 2 + length.
        if (length < 2 || at + 2 + length > b.size())
            return false;
        const std::string_view seg(b.data() + at + 4, length - 2);
        if (marker == 0xE0 && seg.size() >= 12 && seg.substr(0, 5) == std::string_view("JFIF\0", 5)) {
            const int unit = static_cast<unsigned char>(seg[7]);
            const double xd = (static_cast<unsigned char>(seg[8]) << 8) | static_cast<unsigned char>(seg[9]);
            const double yd =
                (static_cast<unsigned char>(seg[10]) << 8) | static_cast<unsigned char>(seg[11]);
            // Unit 1 is per inch, 2 per centimetre. Unit 0 gives only an aspect ratio, so the
            // density is dropped and rasterSize uses 72.
            const double factor = unit == 1 ? 1.0 : unit == 2 ? 2.54 : 0.0;
            xDensity = xd * factor;
            yDensity = yd * factor;
        }
        // C4, C8 and CC lie in the frame header range but are not frame headers. The payload has
        // the sample precision first, then height before width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
            seg.size() >= 5) {
            const double height =
                (static_cast<unsigned char>(seg[1]) << 8) | static_cast<unsigned char>(seg[2]);
            const double width =
                (static_cast<unsigned char>(seg[3]) << 8) | static_cast<unsigned char>(seg[4]);
            return rasterSize(width, height, xDensity, yDensity, w, h);
        }
        at += 2 + length;
    }
    return false;
}

} // namespace

int vxRipPageCount(std::uint32_t code, const char* path)
{
    AFileBytes file;
    if (!file.open(path))
        return 0;
    if (isPostScript(code)) {
        if (code != RipTypeCode("PS  "))
            return 1;
        std::vector<double> n = dscNumbers(file.head, "%%Pages:", 1);
        if (n.empty())
            n = dscNumbers(file.tail, "%%Pages:", 1);
        // The range is checked before the cast because converting an out-of-range double to int is
        // undefined.
        return !n.empty() && n[0] >= 1 && n[0] <= 1e6 ? static_cast<int>(n[0]) : 0;
    }
    if (code == RipTypeCode("TIFF")) {
        if (file.head.size() < 8)
            return 0;
        Tiff tiff{file, file.head[0] == 'I'};
        return static_cast<int>(tiff.directories().size());
    }
    if (code == RipTypeCode("BMP ") || code == RipTypeCode("JPEG"))
        return 1;
    return 0;
}

int vxRipPageSize(std::uint32_t code, const char* path, int page, double* width, double* height)
{
    if (!width || !height || page < 0)
        return 0;
    AFileBytes file;
    if (!file.open(path))
        return 0;
    // The page number is not used here: each page reports the document's box. 0 0 612 792 gives
    // 8.5 x 11 inches.
    if (isPostScript(code)) {
        std::vector<double> box = dscNumbers(file.head, "%%BoundingBox:", 4);
        if (box.empty())
            box = dscNumbers(file.tail, "%%BoundingBox:", 4);
        if (box.size() != 4 || !(box[2] > box[0]) || !(box[3] > box[1]))
            return 0;
        *width = (box[2] - box[0]) / 72.0;
        *height = (box[3] - box[1]) / 72.0;
        return 1;
    }
    // 54 bytes cover the 14-byte file header and a 40-byte info header, so the reads below stay
    // inside the head. The 12-byte header has another layout and gives 0.
    if (code == RipTypeCode("BMP ") && page == 0 && file.head.size() >= 54 && le(file.head, 14, 4) >= 40) {
        const auto w = static_cast<std::int32_t>(le(file.head, 18, 4));
        const auto h = static_cast<std::int32_t>(le(file.head, 22, 4));
        const double xppm = static_cast<std::int32_t>(le(file.head, 38, 4));
        const double yppm = static_cast<std::int32_t>(le(file.head, 42, 4));
        // Height is negative in top-down bitmaps; going to double before abs keeps the lowest
        // int32 valid. Density is per metre: 2835 becomes about 72 per inch.
        return rasterSize(std::abs(static_cast<double>(w)), std::abs(static_cast<double>(h)), xppm * 0.0254,
                          yppm * 0.0254, width, height)
                   ? 1
                   : 0;
    }
    if (code == RipTypeCode("JPEG") && page == 0)
        return jpegSize(file.head, width, height) ? 1 : 0;
    if (code == RipTypeCode("TIFF") && file.head.size() >= 8) {
        Tiff tiff{file, file.head[0] == 'I'};
        const std::vector<std::uint32_t> dirs = tiff.directories();
        if (static_cast<std::size_t>(page) >= dirs.size())
            return 0;
        const std::uint32_t ifd = dirs[static_cast<std::size_t>(page)];
        double xRes = tiff.tag(ifd, 282), yRes = tiff.tag(ifd, 283);
        // Unit 3 is per centimetre, so 100 becomes 254 per inch. Unit 1 is no absolute unit, so
        // rasterSize falls back to 72. An absent tag is taken as inches.
        if (tiff.tag(ifd, 296) == 3)
            xRes *= 2.54, yRes *= 2.54;
        else if (tiff.tag(ifd, 296) == 1)
            xRes = yRes = 0;
        return rasterSize(tiff.tag(ifd, 256), tiff.tag(ifd, 257), xRes, yRes, width, height) ? 1 : 0;
    }
    return 0;
}
