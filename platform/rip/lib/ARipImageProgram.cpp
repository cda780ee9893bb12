/*
 * Turns a JPEG, TIFF or BMP file into a PostScript program that carries the samples inside its own
 * text. vxRipInputKind looks at the first bytes and picks a kind; vxWriteRipImageProgram opens the
 * image through InputFile and hands it to the writer for that kind. Each writer reads and checks
 * the header, then emits imageHead, the sample bytes and imageTail for each page. The byte count
 * announced in imageHead must equal the bytes written after it, or the interpreter would take
 * samples for program text or the tail for samples. A failing writer sets the error and returns
 * before the output is committed.
 */
#include "rip/ARipImageProgram.h"

#include "vxutil/ASafeFile.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <tiffio.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace
{

// A file from a folder others may write: no link followed, regular files only.
class InputFile
{
  public:
    // Opens first and checks afterwards on the descriptor, so the file that was checked is the one
    // later read, even if the path is replaced in between. After a failure ok() is false and
    // size() is 0.
    explicit InputFile(const std::string& path)
    {
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file test
        // below then turns such a path away. O_NOFOLLOW applies to the last path component.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {
        };
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~InputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor; a copy would close the same number twice.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Reads up to `size` bytes at `offset`; the count read.
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size) const
    {
        // pread may return fewer bytes than asked, so the loop goes on until the request is
        // filled, the file ends or a read fails. Callers compare the count with what they asked
        // for. The descriptor's own offset is neither used nor moved.
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

  private:
    int m_fd = -1;
    // The size at the time of opening. The writers check offsets against it, and a file that
    // shrinks later shows up as a short read.
    std::uint64_t m_size = 0;
};

// Fixed notation with six decimals, independent of the locale, so the decimal separator is a point
// as PostScript needs. 72.0 becomes "72.000000"; a value too long for the buffer becomes "0".
std::string num(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The PostScript that draws one image of `width` x `height` samples at its size in points; the
// data source reads exactly `bytes` bytes that follow the program text.
std::string imageHead(int width, int height, double widthPt, double heightPt, const char* space,
                      const std::string& decode, std::uint64_t bytes, bool dct)
{
    // The unit square is scaled to the page size, and the image matrix with its negative height
    // puts the first row sent at the top, so writers must send rows top to bottom. save leaves its
    // object on the operand stack for the restore in imageTail. The newline after "image" is the
    // one white-space character the scanner takes with that token; sample data must start at the
    // very next byte.
    std::string t = "save gsave\n" + num(widthPt) + " " + num(heightPt) + " scale\n/" + space +
                    " setcolorspace\n<< /ImageType 1 /Width " + std::to_string(width) + " /Height " +
                    std::to_string(height) + " /BitsPerComponent 8 /Decode [" + decode + "] /ImageMatrix [" +
                    std::to_string(width) + " 0 0 " + std::to_string(-height) + " 0 " +
                    std::to_string(height) + "]\n/DataSource currentfile << /EODCount " +
                    std::to_string(bytes) + " /EODString () >> /SubFileDecode filter" +
                    (dct ? " /DCTDecode filter" : "") + " >>\nimage\n";
    return t;
}

// Undoes the gsave and save of imageHead, so that one page's scale and colour space do not reach
// the next. restore leaves the painted marks alone, and showpage then outputs them.
const char* imageTail()
{
    return "\ngrestore restore showpage\n";
}

// One low-high pair per component: three components give "0 1 0 1 0 1", and one inverted component
// gives "1 0", which swaps black and white without touching the samples.
std::string decodeArray(int components, bool inverted)
{
    std::string t;
    for (int i = 0; i < components; ++i)
        t += inverted ? (i ? " 1 0" : "1 0") : (i ? " 0 1" : "0 1");
    return t;
}

// Callers multiply the result by 72 to get points: 2480 pixels at 300 per inch are 8.267 inches,
// or 595.2 points.
double pageInches(double pixels, double perInch)
{
    return pixels / (perInch > 0 ? perInch : 72.0);
}

// Densities are in dots per inch; 0 means that the file gives none that can be used.
struct JpegInfo {
    int width = 0, height = 0, components = 0;
    double xDensity = 0, yDensity = 0;
    bool adobe = false;
};

// Walks the markers up to the frame header.
bool readJpegInfo(const InputFile& file, JpegInfo& info, std::string& error)
{
    unsigned char head[4];
    // The walk starts behind the two-byte start marker. From here on `at` points at the 0xFF of
    // the next marker.
    std::uint64_t at = 2;
    if (file.readAt(0, head, 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return error = "not a JPEG file", false;
    // The bound ends the walk on a file made of endless fill bytes or tiny segments. In the
    // returns below, the comma operator assigns the error text first and then yields false.
    for (int markers = 0; markers < 10000; ++markers) {
        if (file.readAt(at, head, 4) != 4 || head[0] != 0xFF)
            return error = "a damaged JPEG file", false;
        const unsigned marker = head[1];
        const std::size_t length = (static_cast<std::size_t>(head[2]) << 8) | head[3];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // The length field counts its own two bytes but not the two marker bytes, so a length of
        // 16 means 14 bytes of content and a step of 18 to the next marker. Below 2 the
        // subtraction for the buffer size would wrap around.
        if (length < 2 || at + 2 + length > file.size())
            return error = "a damaged JPEG file", false;
        std::vector<unsigned char> seg(length - 2);
        if (file.readAt(at + 4, seg.data(), seg.size()) != seg.size())
            return error = "a damaged JPEG file", false;
        if (marker == 0xE0 && seg.size() >= 12 && std::memcmp(seg.data(), "JFIF\0", 5) == 0) {
            // Unit 1 is dots per inch and 2 dots per centimetre: 118 per centimetre become 299.72
            // per inch. With another unit the two numbers are a mere aspect ratio, so the factor 0
            // leaves the density unset.
            const double factor = seg[7] == 1 ? 1.0 : seg[7] == 2 ? 2.54 : 0.0;
            info.xDensity = ((seg[8] << 8) | seg[9]) * factor;
            info.yDensity = ((seg[10] << 8) | seg[11]) * factor;
        } else if (marker == 0xEE && seg.size() >= 5 && std::memcmp(seg.data(), "Adobe", 5) == 0) {
            // Counts when it comes ahead of the frame header, because the walk ends there.
            // writeJpegProgram uses it to invert four-component images.
            info.adobe = true;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Markers C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditioning). Six bytes hold the precision, height, width and
            // component count.
            if (seg.size() < 6)
                return error = "a damaged JPEG file", false;
            if (seg[0] != 8)
                return error = "a JPEG file of " + std::to_string(seg[0]) + "-bit samples", false;
            info.height = (seg[1] << 8) | seg[2];
            info.width = (seg[3] << 8) | seg[4];
            info.components = seg[5];
            if (info.width <= 0 || info.height <= 0)
                return error = "a JPEG file without its size", false;
            if (info.components != 1 && info.components != 3 && info.components != 4)
                return error = "a JPEG file of " + std::to_string(info.components) + " components", false;
            return true;
        }
        at += 2 + length;
    }
    return error = "a damaged JPEG file", false;
}

bool writeJpegProgram(const InputFile& file, ASafeFile& out, std::string& error)
{
    if (file.size() > kMaxRipJpegBytes)
        return error = "the JPEG file is too large", false;
    // The header is needed for the page size and colour space alone; the compressed data is not
    // decoded here.
    JpegInfo info;
    if (!readJpegInfo(file, info, error))
        return false;
    const char* space = info.components == 1   ? "DeviceGray"
                        : info.components == 3 ? "DeviceRGB"
                                               : "DeviceCMYK";
    const double xPerInch = info.xDensity > 0 ? info.xDensity : 72.0;
    // A missing vertical density follows the horizontal one, which keeps the pixels square.
    const double yPerInch = info.yDensity > 0 ? info.yDensity : xPerInch;
    out.write("%!PS\n% A JPEG image as one page.\n");
    // Adobe's CMYK files hold the samples inverted.
    out.write(imageHead(info.width, info.height, pageInches(info.width, xPerInch) * 72.0,
                        pageInches(info.height, yPerInch) * 72.0, space,
                        decodeArray(info.components, info.components == 4 && info.adobe), file.size(), true));
    // Copies the whole file in pieces of 1 MiB. imageHead has already announced file.size() bytes,
    // so a short read must fail the job instead of ending the data early.
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t at = 0; at < file.size();) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - at));
        const std::size_t got = file.readAt(at, buffer.data(), want);
        if (got != want)
            return error = "the JPEG file cannot be read", false;
        out.write(buffer.data(), got);
        at += got;
    }
    out.write(imageTail());
    return true;
}

// libtiff, loaded when the first TIFF job comes: the RIP program starts once for every job, and
// libtiff with the libraries it needs would double the objects the loader maps and relocates at
// each start, for jobs that are nearly never TIFF files.
struct TiffLibrary {
    // Taking each pointer's type from libtiff's own declaration keeps the calls in step with the
    // header, though the functions are looked up by name at run time.
    decltype(&TIFFGetField) getField = nullptr;
    decltype(&TIFFGetFieldDefaulted) getFieldDefaulted = nullptr;
    decltype(&TIFFIsTiled) isTiled = nullptr;
    decltype(&TIFFScanlineSize) scanlineSize = nullptr;
    decltype(&TIFFReadScanline) readScanline = nullptr;
    decltype(&TIFFReadRGBAImageOriented) readRgbaImageOriented = nullptr;
    decltype(&TIFFSetErrorHandler) setErrorHandler = nullptr;
    decltype(&TIFFSetWarningHandler) setWarningHandler = nullptr;
    decltype(&TIFFFdOpen) fdOpen = nullptr;
    decltype(&TIFFClose) close = nullptr;
    decltype(&TIFFReadDirectory) readDirectory = nullptr;
    bool loaded = false;
};

// The library with every entry, or nullptr when it cannot be loaded (then every TIFF job fails
// with its own error). Loaded once; never unloaded.
const TiffLibrary* tiffLibrary()
{
    // The static initialiser runs once, and a failed load is remembered too: later calls return
    // nullptr without trying again.
    static const TiffLibrary library = [] {
        TiffLibrary t;
        void* module = ::dlopen(VX_TIFF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return t;
        const auto take = [module](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(module, name));
            return entry != nullptr;
        };
        // The single & runs every lookup, where && would stop at the first missing name. The
        // library counts as loaded when all eleven entries were found.
        t.loaded = take(t.getField, "TIFFGetField") & take(t.getFieldDefaulted, "TIFFGetFieldDefaulted") &
                   take(t.isTiled, "TIFFIsTiled") & take(t.scanlineSize, "TIFFScanlineSize") &
                   take(t.readScanline, "TIFFReadScanline") &
                   take(t.readRgbaImageOriented, "TIFFReadRGBAImageOriented") &
                   take(t.setErrorHandler, "TIFFSetErrorHandler") &
                   take(t.setWarningHandler, "TIFFSetWarningHandler") & take(t.fdOpen, "TIFFFdOpen") &
                   take(t.close, "TIFFClose") & take(t.readDirectory, "TIFFReadDirectory");
        return t;
    }();
    return library.loaded ? &library : nullptr;
}

struct TiffCloser {
    // A TIFF handle exists only after the library was loaded, so the pointer is not null here.
    // TIFFClose also closes the descriptor given to TIFFFdOpen.
    void operator()(TIFF* t) const { tiffLibrary()->close(t); }
};

// Drops libtiff's own messages, which would otherwise go to stderr; the writers report failures
// through their error text.
void quietTiff(const char*, const char*, va_list) {}

// Writes the current directory as one page. An error can come after part of the page was written;
// the caller then gives up the whole program.
bool writeTiffPage(const TiffLibrary& lib, TIFF* tiff, ASafeFile& out, std::string& error)
{
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t unit = RESUNIT_INCH;
    float xRes = 0, yRes = 0;
    if (!lib.getField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !lib.getField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        return error = "a TIFF image without its size", false;
    // Both limits matter: 200000 x 335 is 67,000,000 pixels and passes the limit of 67,108,864,
    // while 200000 x 336 does not. The side limit also lets the sizes fit an int for imageHead.
    if (static_cast<std::uint64_t>(width) * height > kMaxRipImagePixels || width > 200000 || height > 200000)
        return error = "a TIFF image too large", false;
    lib.getFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    lib.getFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    lib.getFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // getField leaves the variable as it is when the tag is absent, so the initial values above
    // serve as defaults: black is zero, and a resolution of 0 means none.
    lib.getField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    lib.getFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    lib.getField(tiff, TIFFTAG_XRESOLUTION, &xRes);
    lib.getField(tiff, TIFFTAG_YRESOLUTION, &yRes);
    // Brought to dots per inch: 118.11 per centimetre become 300. Without a unit the values give a
    // ratio but no size, so they are dropped and 72 is used.
    double xPerInch = xRes, yPerInch = yRes;
    if (unit == RESUNIT_CENTIMETER)
        xPerInch *= 2.54, yPerInch *= 2.54;
    else if (unit == RESUNIT_NONE)
        xPerInch = yPerInch = 0;
    // Written as a negated comparison so that a NaN resolution also falls back.
    if (!(xPerInch > 0))
        xPerInch = 72.0;
    if (!(yPerInch > 0))
        yPerInch = xPerInch;

    // Samples taken as they are: 8-bit gray and CMYK in one plane; anything else through RGBA.
    const bool direct =
        bits == 8 && planar == PLANARCONFIG_CONTIG && !lib.isTiled(tiff) &&
        ((samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) ||
         (samples == 4 && photometric == PHOTOMETRIC_SEPARATED));
    const int components = direct ? samples : 3;
    const char* space = components == 1 ? "DeviceGray" : components == 4 ? "DeviceCMYK" : "DeviceRGB";
    const bool inverted = direct && photometric == PHOTOMETRIC_MINISWHITE;
    // The announced total is lineBytes * height: a CMYK image of 200 x 100 has lines of 800 bytes
    // and 80000 bytes in all. Both branches below write exactly that many.
    const std::uint64_t lineBytes = static_cast<std::uint64_t>(width) * components;
    out.write(imageHead(static_cast<int>(width), static_cast<int>(height), pageInches(width, xPerInch) * 72.0,
                        pageInches(height, yPerInch) * 72.0, space, decodeArray(components, inverted),
                        lineBytes * height, false));
    if (direct) {
        // readScanline fills a whole scanline as libtiff counts it, so the buffer has that size,
        // while just lineBytes of it are written. A shorter scanline would make the write run past
        // the buffer.
        const tmsize_t scanline = lib.scanlineSize(tiff);
        if (scanline < static_cast<tmsize_t>(lineBytes))
            return error = "a damaged TIFF image", false;
        std::vector<unsigned char> line(static_cast<std::size_t>(scanline));
        for (uint32_t y = 0; y < height; ++y) {
            if (lib.readScanline(tiff, line.data(), y, 0) < 0)
                return error = "a damaged TIFF image", false;
            out.write(line.data(), static_cast<std::size_t>(lineBytes));
        }
    } else {
        // One 32-bit value per pixel, so at most 256 MiB under the pixel limit.
        // ORIENTATION_TOPLEFT delivers the top row first, as the image matrix expects.
        std::vector<uint32_t> rgba(static_cast<std::size_t>(width) * height);
        if (!lib.readRgbaImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0))
            return error = "a TIFF image that cannot be decoded", false;
        std::vector<unsigned char> line(static_cast<std::size_t>(lineBytes));
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // The macros pick the channels out of the 32-bit value by shifting, so the byte
                // order of the machine does not matter. Alpha is left out.
                const uint32_t p = rgba[static_cast<std::size_t>(y) * width + x];
                line[3 * x] = static_cast<unsigned char>(TIFFGetR(p));
                line[3 * x + 1] = static_cast<unsigned char>(TIFFGetG(p));
                line[3 * x + 2] = static_cast<unsigned char>(TIFFGetB(p));
            }
            out.write(line.data(), line.size());
        }
    }
    out.write(imageTail());
    return true;
}

bool writeTiffProgram(const InputFile& file, ASafeFile& out, std::string& error)
{
    const TiffLibrary* lib = tiffLibrary();
    if (!lib)
        return error = "TIFF files cannot be read here: libtiff (" VX_TIFF_LIBRARY ") is missing", false;
    lib->setErrorHandler(quietTiff);
    lib->setWarningHandler(quietTiff);
    // libtiff reads through its own descriptor; the checked one stays ours.
    const int fd = ::dup(file.fd());
    if (fd < 0)
        return error = "the TIFF file cannot be read", false;
    // "m" turns off memory mapping, so the file is read through the descriptor. On success the
    // handle owns `fd`; on failure it is still ours and is closed below.
    std::unique_ptr<TIFF, TiffCloser> tiff(lib->fdOpen(fd, "job.tif", "rm"));
    if (!tiff) {
        ::close(fd);
        return error = "a damaged TIFF file", false;
    }
    out.write("%!PS\n% The images of a TIFF file, one page each.\n");
    int pages = 0;
    // Opening has already read the first directory, hence the test at the end. Image 1001 is the
    // first to be refused.
    do {
        if (++pages > kMaxRipImagePages)
            return error = "a TIFF file of too many images", false;
        if (!writeTiffPage(*lib, tiff.get(), out, error))
            return false;
    } while (lib->readDirectory(tiff.get()));
    return true;
}

// Reads a little-endian number of up to four bytes on any machine: 36 00 00 00 gives 54.
uint32_t le(const unsigned char* b, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return v;
}

bool writeBmpProgram(const InputFile& file, ASafeFile& out, std::string& error)
{
    unsigned char head[54];
    if (file.readAt(0, head, sizeof head) != sizeof head || head[0] != 'B' || head[1] != 'M')
        return error = "a damaged BMP file", false;
    // The offsets used here are those of the 14-byte file header followed by the 40-byte
    // information header; longer information headers begin with the same fields.
    const uint32_t dataOffset = le(head + 10, 4);
    const uint32_t infoSize = le(head + 14, 4);
    const auto width = static_cast<int32_t>(le(head + 18, 4));
    const auto rawHeight = static_cast<int32_t>(le(head + 22, 4));
    const uint32_t bits = le(head + 28, 2);
    const uint32_t compression = le(head + 30, 4);
    if (infoSize < 40)
        return error = "a BMP file of an old header form", false;
    if ((bits != 24 && bits != 32) || compression != 0)
        return error = "a BMP file of " + std::to_string(bits) + "-bit or compressed pixels", false;
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return error = "a BMP file without its size", false;
    // A negative height marks rows stored from the top: -800 means 800 rows, top row first. The
    // negation is done in 64 bits.
    const bool topDown = rawHeight < 0;
    const uint32_t height = static_cast<uint32_t>(topDown ? -static_cast<int64_t>(rawHeight) : rawHeight);
    if (static_cast<std::uint64_t>(width) * height > kMaxRipImagePixels || width > 200000 || height > 200000)
        return error = "a BMP image too large", false;
    // Stored rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes and
    // take (120 + 31) / 32 * 4 = 16.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    // The order matters: the offset is compared with the file size before it is subtracted, so the
    // unsigned difference cannot wrap.
    if (dataOffset < 54 || dataOffset > file.size() || file.size() - dataOffset < stride * height)
        return error = "a BMP file cut short", false;
    // Pixels per metre; 72 dpi when none is given.
    const double xPerInch = static_cast<int32_t>(le(head + 38, 4)) * 0.0254;
    // 2835 pixels per metre give 72.009 per inch. The field is read as signed, so a negative value
    // falls back like a zero.
    const double yPerInch = static_cast<int32_t>(le(head + 42, 4)) * 0.0254;
    const double xDpi = xPerInch > 0 ? xPerInch : 72.0;
    const double yDpi = yPerInch > 0 ? yPerInch : xDpi;
    out.write("%!PS\n% A BMP image as one page.\n");
    out.write(imageHead(width, static_cast<int>(height), pageInches(width, xDpi) * 72.0,
                        pageInches(height, yDpi) * 72.0, "DeviceRGB", decodeArray(3, false),
                        static_cast<std::uint64_t>(width) * 3 * height, false));
    std::vector<unsigned char> row(static_cast<std::size_t>(stride));
    std::vector<unsigned char> line(static_cast<std::size_t>(width) * 3);
    const std::size_t step = bits / 8;
    for (uint32_t y = 0; y < height; ++y) {
        // Turns the order round for bottom-up files: with 3 rows, output row 0 is stored row 2.
        // Output is always top to bottom.
        const uint32_t stored = topDown ? y : height - 1 - y;
        if (file.readAt(dataOffset + stride * stored, row.data(), row.size()) != row.size())
            return error = "the BMP file cannot be read", false;
        for (int32_t x = 0; x < width; ++x) {
            const unsigned char* p = row.data() + step * static_cast<std::size_t>(x);
            // BMP keeps blue, green, red; PostScript's DeviceRGB wants red first. The fourth byte
            // of a 32-bit pixel is skipped.
            line[3 * static_cast<std::size_t>(x)] = p[2];
            line[3 * static_cast<std::size_t>(x) + 1] = p[1];
            line[3 * static_cast<std::size_t>(x) + 2] = p[0];
        }
        out.write(line.data(), line.size());
    }
    out.write(imageTail());
    return true;
}

} // namespace

ARipInputKind vxRipInputKind(const std::string& path)
{
    InputFile file(path);
    unsigned char head[4] = {};
    // A file shorter than four bytes is passed on as it is, like one that cannot be opened.
    if (!file.ok() || file.readAt(0, head, 4) != 4)
        return ARipInputKind::AsIs;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return ARipInputKind::Jpeg;
    if ((std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0) && file.size() >= 8)
        return ARipInputKind::Tiff;
    unsigned char info[4] = {};
    if (head[0] == 'B' && head[1] == 'M' && file.size() >= 54 && file.readAt(14, info, 4) == 4) {
        // "BM" alone could begin a text file, so a known header size is asked for as well. Size 12
        // is recognised here although writeBmpProgram refuses it: the job then fails with a clear
        // error and is not given to Ghostscript as a program.
        switch (le(info, 4)) { // the information header's sizes
        case 12:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return ARipInputKind::Bmp;
        default:
            break;
        }
    }
    return ARipInputKind::AsIs;
}

bool vxWriteRipImageProgram(ARipInputKind kind, const std::string& imagePath, const std::string& programPath,
                            std::string& error)
{
    InputFile file(imagePath);
    if (!file.ok())
        return error = "the image " + imagePath + " cannot be opened", false;
    // Exceptions, such as a failed allocation of a pixel buffer, become an error text here, so
    // callers deal with the return value alone.
    try {
        ASafeFile out(programPath);
        const bool ok = kind == ARipInputKind::Jpeg   ? writeJpegProgram(file, out, error)
                        : kind == ARipInputKind::Tiff ? writeTiffProgram(file, out, error)
                        : kind == ARipInputKind::Bmp  ? writeBmpProgram(file, out, error)
                                                      : (error = "not an image", false);
        if (!ok)
            return false;
        // Reached only when the writer succeeded; a partly written program is never committed.
        out.commit();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}
