/*
 * Decodes TIFF, PNG, Windows metafile and PostScript pictures into packed RGB rasters. TIFF and
 * PNG are decoded directly, while metafiles and PostScript pages are first drawn into a temporary
 * PNG that goes back through vxReadPngRaster, so its size limits and its blending over white apply
 * to them too. Ghostscript runs as a child process under a deadline kept by runBounded. The
 * readers leave through fail, which stores the reason, and fill the output raster only once their
 * checks have passed. The libtiff handlers are process-wide state.
 */
#include "gdi/APictureFiles.h"

#include <cairo.h>
#include <tiffio.h>

#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; runBounded passes it on so that the child inherits
// our environment.
extern char** environ;

namespace
{

// Returns false in every case, so a reader can set the reason and leave in one statement; a null
// error drops the text.
bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// The sides are tested before the product, so the multiplication stays below 2^30 and cannot wrap.
// 8192 x 8192 is exactly 2^26 pixels and passes; 8193 x 8192 does not.
bool sizeAllowed(uint64_t width, uint64_t height)
{
    return width >= 1 && height >= 1 && width <= uint64_t(kMaxRasterSide) &&
           height <= uint64_t(kMaxRasterSide) && width * height <= kMaxRasterPixels;
}

// libtiff reports through global handlers; the readers give their own reasons instead.
void quietTiff(const char*, const char*, va_list) {}

// unique_ptr skips the deleter for a null pointer, so a failed TIFFOpen never reaches TIFFClose.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// stat follows symbolic links, so a link to a regular file passes. Directories, devices and pipes
// are refused; opening a pipe could block.
bool isRegular(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool vxReadTiffRaster(const std::string& path, ARasterRGB& out, std::string* error)
{
    if (!isRegular(path))
        return fail(error, "not a file: " + path);
    // Installed before TIFFOpen, which can already report through them.
    TIFFSetErrorHandler(&quietTiff);
    TIFFSetWarningHandler(&quietTiff);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
    if (!tif)
        return fail(error, "not a TIFF file: " + path);
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return fail(error, "TIFF without a size: " + path);
    if (!sizeAllowed(width, height))
        return fail(error, "TIFF picture too large or empty: " + path);
    // libtiff writes its reason here and expects room for 1024 characters.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message))
        return fail(error, std::string("TIFF picture not readable: ") + message);
    std::vector<uint32_t> rgba(size_t(width) * height);
    // Asks for the top row first, the order ARasterRGB needs; the plain TIFFReadRGBAImage starts
    // at the bottom. The final 0 tells libtiff not to stop at the first decoding error.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0))
        return fail(error, "TIFF picture damaged: " + path);
    out.width = int(width);
    out.height = int(height);
    out.rgb.resize(rgba.size() * 3);
    // Each packed value holds red in its lowest byte, so 0xFF332211 gives 0x11, 0x22, 0x33; the
    // alpha byte is dropped.
    for (size_t i = 0; i < rgba.size(); ++i) {
        out.rgb[3 * i] = uint8_t(TIFFGetR(rgba[i]));
        out.rgb[3 * i + 1] = uint8_t(TIFFGetG(rgba[i]));
        out.rgb[3 * i + 2] = uint8_t(TIFFGetB(rgba[i]));
    }
    return true;
}

bool vxReadPngRaster(const std::string& path, ARasterRGB& out, std::string* error)
{
    if (!isRegular(path))
        return fail(error, "not a file: " + path);
    // The size from the header chunk, checked before cairo allocates the pixels.
    {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk name,
        // then 4 each for width and height.
        uint8_t head[24];
        if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head ||
            std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
            return fail(error, "not a PNG file: " + path);
        // PNG stores numbers with the highest byte first: 00 00 03 20 is 800. Widening to 64 bits
        // before the shifts keeps the top byte out of a sign bit.
        const uint64_t w =
            uint64_t(head[16]) << 24 | uint64_t(head[17]) << 16 | uint64_t(head[18]) << 8 | head[19];
        const uint64_t h =
            uint64_t(head[20]) << 24 | uint64_t(head[21]) << 16 | uint64_t(head[22]) << 8 | head[23];
        if (!sizeAllowed(w, h))
            return fail(error, "PNG picture too large or empty: " + path);
    }
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> hold(surface, &cairo_surface_destroy);
    // cairo reports failure through the surface's status, not a null pointer, and the error
    // surface may be destroyed like a real one.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return fail(error, "PNG picture damaged: " + path);
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // The loop below reads four-byte pixels with eight bits per channel, so other formats must not
    // get past here.
    if (!data || (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32))
        return fail(error, "PNG picture of an unexpected kind: " + path);
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Rows lie stride bytes apart, which may be more than width * 4; the output has no such
        // gap.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t p = row[x];
            // In RGB24 the top byte is undefined, so it must not be read as alpha.
            const uint32_t a = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
            // The colours are already multiplied by alpha, so adding 255 - a completes the blend:
            // half-transparent red (a 128, r 128, g 0, b 0) becomes 255, 127, 127.
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Premultiplied colour over white.
            r += 255 - a;
            g += 255 - a;
            b += 255 - a;
            uint8_t* o = &out.rgb[(size_t(y) * width + x) * 3];
            o[0] = uint8_t(std::min<uint32_t>(r, 255));
            o[1] = uint8_t(std::min<uint32_t>(g, 255));
            o[2] = uint8_t(std::min<uint32_t>(b, 255));
        }
    }
    return true;
}

namespace
{

struct WmfCloser {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

} // namespace

bool vxReadWmfRaster(const std::string& path, ARasterRGB& out, std::string* error, double dpi, int maxWidth,
                     int maxHeight)
{
    if (!isRegular(path))
        return fail(error, "not a file: " + path);
    // NaN would pass both comparisons, hence the separate isfinite test.
    if (!std::isfinite(dpi) || dpi < 1 || dpi > 2400)
        return fail(error, "resolution out of range");
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    wmfAPI* raw = nullptr;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    // A failed create may still hand back an object, which no unique_ptr owns yet, so it is
    // destroyed by hand.
    if (wmf_api_create(&raw, flags, &options) != wmf_E_None) {
        if (raw)
            wmf_api_destroy(raw);
        return fail(error, "the WMF reader could not start");
    }
    std::unique_ptr<wmfAPI, WmfCloser> api(raw);
    if (wmf_file_open(api.get(), path.c_str()) != wmf_E_None)
        return fail(error, "not a WMF file: " + path);
    wmfD_Rect bbox{};
    // The scan must come first: it finds the bounding box that the display size and the playback
    // rely on.
    if (wmf_scan(api.get(), 0, &bbox) != wmf_E_None)
        return fail(error, "WMF picture damaged: " + path);
    unsigned int width = 0, height = 0;
    if (wmf_display_size(api.get(), &width, &height, dpi, dpi) != wmf_E_None || width < 1 || height < 1)
        return fail(error, "WMF picture empty: " + path);
    // Played no larger than it is drawn: the largest size within the bounds, in proportion.
    const double bw = std::clamp(maxWidth, 1, kMaxRasterSide), bh = std::clamp(maxHeight, 1, kMaxRasterSide);
    // An 8000 x 4000 picture in a 400 x 400 frame gives min(1, 0.05, 0.1) = 0.05, hence 400 x 200.
    // The 1.0 means a small picture is never enlarged.
    double shrink = std::min({1.0, bw / width, bh / height});
    // The factor applies to both sides, so the pixel count changes by its square; hence the root.
    // 8000 x 8000 gives about 0.256, roughly 2048 a side.
    shrink = std::min(shrink, std::sqrt(double(kMaxPreviewPixels) / (double(width) * double(height))));
    if (shrink < 1.0) {
        // Rounding down stays within the bounds, and the minimum of 1 keeps a very thin picture
        // from vanishing.
        width = unsigned(std::max(1.0, std::floor(width * shrink)));
        height = unsigned(std::max(1.0, std::floor(height * shrink)));
    }
    if (!sizeAllowed(width, height))
        return fail(error, "WMF picture too large or empty: " + path);
    // Played into a PNG file of our own, read back with the size checks of the PNG reader.
    wmf_gd_t* device = WMF_GD_GetData(api.get());
    if (!(device->flags & WMF_GD_SUPPORTS_PNG))
        return fail(error, "the WMF reader cannot write PNG");
    const char* tmp = std::getenv("TMPDIR");
    std::string png = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxwmf-XXXXXX.png";
    // mkstemps replaces the X's in place, so png then holds the real name; 4 is the length of the
    // ".png" ending it must keep.
    const int fd = ::mkstemps(png.data(), 4);
    if (fd < 0)
        return fail(error, "no temporary file");
    FILE* file = ::fdopen(fd, "wb");
    // When fdopen fails the descriptor is still ours, so it is closed here and the file removed.
    if (!file) {
        ::close(fd);
        ::unlink(png.c_str());
        return fail(error, "no temporary file");
    }
    // The device has to know its format, file and size before wmf_play starts drawing.
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_FILE;
    device->file = file;
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    const bool played = wmf_play(api.get(), 0, &bbox) == wmf_E_None;
    // Must precede fclose, because the library still writes to file here; device is not valid
    // afterwards.
    api.reset(); // finishes and writes the picture
    const bool closed = std::fclose(file) == 0;
    const bool ok = played && closed && vxReadPngRaster(png, out, error);
    ::unlink(png.c_str());
    // Here only the PNG reader failed and has already given its reason, which the general message
    // below would overwrite.
    if (!ok && played && closed)
        return false;
    if (!ok)
        return fail(error, "WMF picture damaged: " + path);
    return true;
}

namespace
{

// Runs the program with the arguments, output streams to /dev/null; the exit status, or -1 when
// it could not be started, -2 when it ran out of time (it is then killed and collected).
int runBounded(const std::string& program, const std::vector<std::string>& args, int timeoutMs)
{
    // The array only borrows the strings' memory, so program and args must stay unchanged until
    // the spawn; the list has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With empty input the child cannot wait for typing or consume the caller's standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Returns an error number directly instead of setting errno. A name without a slash is looked
    // up in PATH, and no shell interprets the arguments.
    const int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    // Polls without blocking, about every 5 ms; waitpid returns 0 while the child still runs.
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        // Death by a signal becomes 128 plus its number, for example 139 for signal 11, so it
        // never looks like success or like the negative results.
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status)
                                     : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (got < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends and leaves no zombie; an
            // interrupted wait is repeated.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

bool vxGhostscriptAvailable(const std::string& program)
{
    // Needs exit status 0 within ten seconds, so a program that starts but rejects these arguments
    // counts as not available.
    return runBounded(program, {"-q", "-dSAFER", "-dNODISPLAY", "-dBATCH", "-c", "quit"}, 10000) == 0;
}

bool vxRenderPostScriptPage(const AGhostscriptRequest& request, ARasterRGB& out, std::string* error)
{
    if (!isRegular(request.file))
        return fail(error, "not a file: " + request.file);
    if (request.page < 0 || request.page >= 1000000 || !std::isfinite(request.dpi) || request.dpi < 1 ||
        request.dpi > 2400)
        return fail(error, "page or resolution out of range");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxgs-XXXXXX.png";
    // Only reserves a unique name: the empty file is closed at once and Ghostscript writes over
    // it. If no page is drawn it stays empty and the PNG reader rejects it.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return fail(error, "no temporary file");
    ::close(fd);
    // The input by an absolute or ./ path, so a name starting with '-' is never an option.
    std::string input = request.file;
    if (input.empty() || input[0] != '/')
        input = "./" + input;
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "-r%g", request.dpi);
    // Ghostscript counts pages from 1, so page 0 is requested as first and last page 1.
    const std::string page = std::to_string(request.page + 1);
    std::vector<std::string> args = {"-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dNOPROMPT",
                                     "-sDEVICE=png16m",
                                     resolution,
                                     "-dFirstPage=" + page,
                                     "-dLastPage=" + page,
                                     "-sOutputFile=" + pattern};
    if (request.eps)
        args.push_back("-dEPSCrop");
    args.push_back("-f");
    args.push_back(input);
    const int status = runBounded(request.program, args, request.timeoutMs);
    bool ok = false;
    if (status == -1)
        fail(error, "Ghostscript could not be started: " + request.program);
    else if (status == -2)
        fail(error, "Ghostscript ran out of time");
    else if (status != 0)
        fail(error, "Ghostscript failed with status " + std::to_string(status));
    else
        ok = vxReadPngRaster(pattern, out, error);
    ::unlink(pattern.c_str());
    return ok;
}
