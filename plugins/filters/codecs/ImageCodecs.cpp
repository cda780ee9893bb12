/*
 * Converts PNG, TIFF and JPEG data in memory to HTOBitmap rasters with a resolution, and writes
 * such rasters back in the three formats. A decoder checks the signature, reads the header,
 * describes the pixel layout in an HTOBitmapInfo, lets makeRaster enforce the byte limit, and only
 * then reads pixels. Layouts that fit go straight into the raster, and the others pass through a
 * temporary buffer where alpha is laid over white. libpng and libjpeg report errors by longjmp, so
 * their calls sit in small functions with their own setjmp while the callers hold the objects that
 * clean up. libtiff works through callbacks on a TiffMemory and leaves its first error text there.
 */
#include "plugins/filters/codecs/ImageCodecs.h"

#include <png.h>
#include <tiffio.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{

// Always returns false, so that a caller can store the reason and leave in one statement. A null
// error just drops the text.
bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// The isfinite test turns away NaN and infinity. Both directions use this range: decoders ignore a
// resolution outside it, encoders write 72 DPI instead.
bool goodResolution(double dpi)
{
    return std::isfinite(dpi) && dpi >= 1.0 && dpi <= 100000.0;
}

// Checks a raster description and the byte limit, then creates the raster.
bool makeRaster(ADecodedImage& out, const HTOBitmapInfo& info, const ST_RGB* palette, uint64_t maxBytes,
                const char* format, std::string* error)
{
    // The layout is checked first, so the size product below works on dimensions that checkInfo
    // has accepted.
    std::string why;
    if (HTOBitmap::checkInfo(info, &why) != HTOBitmap::kDone)
        return fail(error, std::string(format) + " picture not supported: " + why);
    // The height is widened to 64 bits so that the product is not cut to 32 bits before it meets
    // the limit.
    if (HTOBitmap::rowBytes(info.width, info.bitsPerPixel) * uint64_t(info.height) > maxBytes)
        return fail(error, std::string(format) + " picture too large");
    auto raster = std::make_unique<HTOBitmap>();
    if (raster->createBiBmp(info, palette) != HTOBitmap::kDone)
        return fail(error, std::string(format) + " picture: no memory for the raster");
    // The raster is handed over only once it has been created, so a failure here leaves out.raster
    // as the caller had it.
    out.raster = std::move(raster);
    return true;
}

// Lays pixels with an alpha channel over white: `channels` colour bytes then one alpha byte per
// pixel in, `channels` bytes per pixel out. Associated alpha is already multiplied in.
void overWhite(const uint8_t* in, uint8_t* out, size_t pixels, int channels, int inStride, bool associated)
{
    // The input stride is separate from the channel count, so further samples after the alpha byte
    // are stepped over.
    for (size_t i = 0; i < pixels; ++i, in += inStride, out += channels) {
        const unsigned a = in[channels];
        for (int c = 0; c < channels; ++c) {
            // Associated colour 50 with alpha 128 gives 50 + 127 = 177; the minimum catches
            // colours larger than their alpha allows, such as 200 with alpha 100, which would give
            // 355. Unassociated colour 100 with alpha 128 gives (12800 + 32385 + 127) / 255 = 177,
            // where the 127 rounds to nearest.
            const unsigned v = associated ? std::min(255u, in[c] + (255u - a))
                                          : (in[c] * a + 255u * (255u - a) + 127u) / 255u;
            out[c] = uint8_t(v);
        }
    }
}

// ---------------------------------------------------------------- PNG

struct PngSource {
    // Borrowed from the caller and must stay valid until reading ends. The position never exceeds
    // the size, which keeps the subtraction in pngRead from wrapping.
    const uint8_t* data;
    size_t size;
    size_t position;
};

// A growing realloc buffer without a destructor, because a longjmp out of pngWrite must not skip
// one. PngWriteGuard frees it.
struct PngSink {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

// Once pngReadHeader has returned 1, the depth, colour type, channels and row size describe the
// rows as libpng will deliver them after its transformations, not as the file stores them.
struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    int channels;
    size_t rowBytes;
    int paletteCount;
    png_color palette[256];
    int hasPhys;
    png_uint_32 xPerMetre;
    png_uint_32 yPerMetre;
};

// Holds the libpng message across the longjmp, so it has to live in the caller and outlive the png
// struct that points to it.
struct PngError {
    char text[200];
};

void pngRead(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Comparing with the bytes left, instead of adding count to the position, cannot overflow.
    // png_error does not return, so the copy below never runs past the end.
    if (count > source->size - source->position)
        png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

void pngWrite(png_structp png, png_bytep in, size_t count)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (count > sink->capacity - sink->size) {
        // The capacity starts at 65536 and doubles until the data fits: an empty sink asked for
        // 200000 bytes goes through 65536 and 131072 to 262144.
        size_t capacity = std::max<size_t>(sink->capacity * 2, 65536);
        while (capacity - sink->size < count)
            capacity *= 2;
        // The result is kept apart from sink->data, because a failed realloc leaves the old block
        // allocated and the guard must still be able to free it.
        auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, capacity));
        if (!grown)
            png_error(png, "no memory for the file");
        sink->data = grown;
        sink->capacity = capacity;
    }
    std::memcpy(sink->data + sink->size, in, count);
    sink->size += count;
}

// The bytes are already in memory, so there is nothing to flush. With a null callback libpng would
// use its default, which takes the I/O pointer for a FILE.
void pngFlush(png_structp) {}

// libpng requires that its error handler does not return. This one saves the text, cut to the
// buffer size, and jumps to the setjmp of the function that is running at that moment.
void pngFail(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message ? message : "damaged");
    png_longjmp(png, 1);
}

// Warnings are dropped and the work goes on.
void pngWarn(png_structp, png_const_charp) {}

// Reads the header and sets the transformations: 16-bit samples to 8, transparency to an alpha
// channel (laid over white afterwards), interlacing undone. No objects with destructors here.
int pngReadHeader(png_structp png, png_infop info, PngHeader* header)
{
    // Control comes back here with a nonzero value when pngFail jumps. The target is valid only
    // while this frame exists, so each function that calls into libpng this way sets its own.
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colorType,
                 &interlace, nullptr, nullptr);
    // Transparency given by a tRNS chunk does not show in the colour type, so it has to be asked
    // for separately.
    const int hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (header->bitDepth == 16)
        png_set_strip_16(png);
    // An alpha channel needs 8-bit samples beside it, so palette indices become RGB and shallow
    // grey becomes 8 bits. A 2-bit grey picture with tRNS arrives as two channels of 8 bits.
    if (hasTransparency) {
        if (header->colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        else if (header->colorType == PNG_COLOR_TYPE_GRAY && header->bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_tRNS_to_alpha(png);
    }
    header->paletteCount = 0;
    // Copied only if the pixels stay palette indices. The depth is still the one in the file, so a
    // 2-bit picture gets at most 4 entries.
    if (header->colorType == PNG_COLOR_TYPE_PALETTE && !hasTransparency) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) && palette && count > 0) {
            header->paletteCount = std::min(count, std::min(256, 1 << header->bitDepth));
            for (int i = 0; i < header->paletteCount; ++i)
                header->palette[i] = palette[i];
        }
    }
    int unit = 0;
    // Without the metre unit the chunk gives only the pixel's aspect ratio, from which no DPI
    // follows.
    header->hasPhys = png_get_pHYs(png, info, &header->xPerMetre, &header->yPerMetre, &unit) &&
                      unit == PNG_RESOLUTION_METER;
    png_set_interlace_handling(png);
    // All transformations must be requested before this call, since it makes the getters below
    // report the transformed layout. A 16-bit RGBA picture 10 pixels wide then shows 4 channels, 8
    // bits and rows of 40 bytes.
    png_read_update_info(png, info);
    header->channels = png_get_channels(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    header->bitDepth = png_get_bit_depth(png, info);
    header->colorType = png_get_color_type(png, info);
    return 1;
}

// Needs one pointer for each picture row, each with room for header->rowBytes bytes. Interlaced
// pictures are filled in several passes over the same rows, so all of them must stay in place
// until the end. After a return of 0 the rows may be partly filled.
int pngReadRows(png_structp png, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_read_image(png, rows);
    return 1;
}

// Releases the libpng structs on every way out of vxDecodePng, also when only the first of the two
// was created.
struct PngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadGuard()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Everything pngWriteAll needs in plain data, prepared beforehand so that no object with a
// destructor lives in the frame the longjmp returns to. The row pointers are borrowed and must
// outlive the call.
struct PngWriteJob {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    int paletteCount;
    png_color palette[256];
    png_uint_32 xPerMetre;
    png_uint_32 yPerMetre;
    png_bytep* rows;
};

int pngWriteAll(png_structp png, png_infop info, const PngWriteJob* job)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    // The header comes first because libpng checks the palette against its colour type and depth.
    // Palette and resolution must be set before png_write_info, which writes them ahead of the
    // pixels.
    png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, job->palette, job->paletteCount);
    png_set_pHYs(png, info, job->xPerMetre, job->yPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_write_image(png, job->rows);
    png_write_end(png, info);
    return 1;
}

// Owns the output buffer as well as the libpng structs, and frees it last because the write
// callback points to it.
struct PngWriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSink sink{nullptr, 0, 0};
    ~PngWriteGuard()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(sink.data);
    }
};

// Pixels per metre are whole numbers: a resolution that comes within 0.02 of a whole DPI is
// taken as that DPI (150 DPI is stored as 5906 per metre, 150.012 DPI).
double fromPerMetre(png_uint_32 perMetre)
{
    // Rounding to whole pixels per metre shifts a resolution by at most half of 0.0254, about
    // 0.0127 DPI. The 0.02 window therefore brings back every whole DPI that perMetre wrote, while
    // 3000 per metre stays 76.2 DPI.
    const double dpi = perMetre * 0.0254;
    const double whole = std::round(dpi);
    return std::fabs(dpi - whole) < 0.02 ? whole : dpi;
}

// 300 DPI becomes 11811 per metre. A resolution that goodResolution refuses is written as 72 DPI,
// which is 2835 per metre.
png_uint_32 perMetre(double dpi)
{
    return png_uint_32(std::lround((goodResolution(dpi) ? dpi : 72.0) / 0.0254));
}

// ---------------------------------------------------------------- TIFF

struct TiffMemory {
    const uint8_t* data = nullptr; // reading
    // Set when writing and null when reading. It decides which buffer the callbacks use and
    // whether a seek may pass the end.
    std::vector<uint8_t>* out = nullptr;
    uint64_t size = 0;
    // When writing, this may lie beyond size after a seek; the next write closes the gap.
    uint64_t position = 0;
    // Receives the first libtiff error. It belongs to the caller and must outlive the TIFF handle.
    std::string* message = nullptr;
};

// Gives a short count at the end of the data and 0 beyond it: with 100 bytes and position 90, a
// request for 16 returns 10. It also works while writing, so libtiff can read back what it has
// already written.
tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<TiffMemory*>(handle);
    if (count <= 0 || m->position >= m->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(count), m->size - m->position);
    const uint8_t* from = m->out ? m->out->data() : m->data;
    std::memcpy(buffer, from + m->position, size_t(n));
    m->position += n;
    return tmsize_t(n);
}

tmsize_t tiffWrite(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<TiffMemory*>(handle);
    if (!m->out || count < 0)
        return -1;
    // A vector that cannot grow throws, and the exception must not travel through libtiff's C
    // code, so it becomes the error value -1.
    try {
        const uint64_t end = m->position + uint64_t(count);
        // The vector only grows, and resize fills any gap with zeros: with 8 bytes stored, 4 bytes
        // written at position 100 make it 104 long. Writing into earlier bytes leaves the length
        // alone.
        if (end > m->out->size())
            m->out->resize(size_t(end));
        std::memcpy(m->out->data() + m->position, buffer, size_t(count));
        m->position = end;
        m->size = std::max<uint64_t>(m->size, end);
    } catch (...) {
        return -1;
    }
    return count;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = m->position;
    else if (whence == SEEK_END)
        base = m->size;
    const uint64_t target = base + offset;
    // The offset is unsigned, so a target below the base means that the sum wrapped. Reading may
    // not move past the end, but writing may.
    if (target < base || (!m->out && target > m->size))
        return toff_t(-1);
    m->position = target;
    return target;
}

// The memory belongs to the caller, so closing has nothing to release.
int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffMemory*>(handle)->size;
}

// Returning 0 says that there is no mapping, and libtiff then uses tiffRead.
int tiffNoMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void tiffNoUnmap(thandle_t, void*, toff_t) {}

// Keeps only the first message, so later errors do not replace the one that started them. The
// return value 1 marks the message as handled and keeps it from libtiff's global handlers.
int tiffMessage(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* m = static_cast<TiffMemory*>(user);
    if (m && m->message && m->message->empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        *m->message = std::string(module ? module : "") + (module ? ": " : "") + text;
    }
    return 1;
}

// Warnings also count as handled, so nothing is printed by the global handler.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Closing a handle opened for writing can still send data through tiffWrite. The TiffMemory, its
// vector and its message must therefore be declared before the handle, so that they are destroyed
// after it.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// The handle keeps the address of memory for its callbacks and its error handler. A maxAlloc of 0
// means no limit on a single allocation.
TIFF* openTiff(TiffMemory& memory, const char* mode, tmsize_t maxAlloc)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, &tiffMessage, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &tiffQuiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &memory, &tiffRead, &tiffWrite, &tiffSeek, &tiffClose,
                                  &tiffSize, &tiffNoMap, &tiffNoUnmap, options);
    // libtiff has taken over the settings by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

void tiffResolution(TIFF* tif, ADecodedImage& out)
{
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Without a unit tag libtiff supplies inches. 100 pixels per centimetre become 254 DPI, and a
    // file with no absolute unit gets the factor 0, which skips the rest.
    const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    // Both directions must be present and within range, otherwise neither is stored.
    if (factor > 0 && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && goodResolution(x * factor) &&
        goodResolution(y * factor)) {
        out.xDPI = x * factor;
        out.yDPI = y * factor;
    }
}

// Anything libtiff reads as RGBA, laid over white into 24-bit RGB.
bool tiffReadAsRGB(TIFF* tif, uint32_t width, uint32_t height, ADecodedImage& out, uint64_t maxBytes,
                   std::string* error)
{
    char message[1024] = {};
    // Asks libtiff beforehand whether it can convert this kind of picture; if not, message holds
    // the reason.
    if (!TIFFRGBAImageOK(tif, message))
        return fail(error, std::string("TIFF picture not supported: ") + message);
    HTOBitmapInfo info;
    info.width = int32_t(width);
    info.height = int32_t(height);
    info.bitsPerPixel = 24;
    info.colorKind = 4;
    info.colorSubKind = 1;
    // The temporary RGBA picture takes 4 bytes a pixel and is allowed twice the limit that holds
    // for the raster.
    if (uint64_t(width) * height * 4 > maxBytes * 2)
        return fail(error, "TIFF picture too large");
    if (!makeRaster(out, info, nullptr, maxBytes, "TIFF", error))
        return false;
    std::vector<uint32_t> rgba(size_t(width) * height);
    // The top-left orientation puts the first row at the top, as the raster needs it; the plain
    // TIFFReadRGBAImage starts with the bottom row. The final 0 lets libtiff go on after a
    // decoding error where it can.
    if (!TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        out.raster.reset();
        return fail(error, "TIFF picture damaged");
    }
    uint8_t* bits = out.raster->getBiBmp();
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = rgba[i];
        // TIFFReadRGBAImage gives premultiplied colours.
        const uint8_t px[4] = {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p)),
                               uint8_t(TIFFGetA(p))};
        // Writing at i * 3 relies on 24-bit raster rows following each other without padding.
        overWhite(px, bits + i * 3, 1, 3, 4, true);
    }
    return true;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    // Must stay the first member, because jpegFail turns the pointer to it back into a pointer to
    // the whole JpegError.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump, while
// the error's parameters are still in place.
void jpegFail(j_common_ptr common)
{
    auto* error = reinterpret_cast<JpegError*>(common->err);
    (*common->err->format_message)(common, error->text);
    longjmp(error->jump, 1);
}

// Drops traces and warnings. libjpeg reports some damage, such as data that ends early, only as a
// warning, and decoding then carries on.
void jpegQuiet(j_common_ptr, int) {}

JpegError* prepareJpegError(JpegError* error)
{
    // This fills in all the standard handlers, so the two replacements must come after it.
    jpeg_std_error(&error->manager);
    error->manager.error_exit = &jpegFail;
    error->manager.emit_message = &jpegQuiet;
    error->text[0] = 0;
    return error;
}

int jpegCreateAndReadHeader(jpeg_decompress_struct* cinfo, JpegError* error, const uint8_t* data, size_t size,
                            long maxMemory)
{
    // Set before the decompressor is created, since creation can already fail and jump.
    if (setjmp(error->jump))
        return 0;
    jpeg_create_decompress(cinfo);
    // The memory manager exists only after creation, so the limit cannot be set earlier.
    cinfo->mem->max_memory_to_use = maxMemory;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // libjpeg converts YCCK to CMYK but not to RGB, so four-component pictures stay CMYK. Grey
    // stays grey and everything else is requested as RGB.
    if (cinfo->jpeg_color_space == JCS_GRAYSCALE)
        cinfo->out_color_space = JCS_GRAYSCALE;
    else if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK)
        cinfo->out_color_space = JCS_CMYK;
    else
        cinfo->out_color_space = JCS_RGB;
    // Fills in the output size and component count without starting to decode, so the caller can
    // check them and create the raster first.
    jpeg_calc_output_dimensions(cinfo);
    return 1;
}

int jpegReadRows(jpeg_decompress_struct* cinfo, JpegError* error, uint8_t* bits, size_t stride)
{
    if (setjmp(error->jump))
        return 0;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        // libjpeg advances output_scanline itself with each row read, so the row address is worked
        // out from it every time.
        JSAMPROW row = bits + size_t(cinfo->output_scanline) * stride;
        // The source is complete in memory and never has to wait for more data, so anything but
        // one row counts as failure.
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return 0;
    }
    jpeg_finish_decompress(cinfo);
    return 1;
}

// Input and result of jpegWriteAll in plain data. The rows are borrowed from the raster or a
// converted copy, while buffer is allocated by libjpeg and freed by the caller.
struct JpegWriteJob {
    unsigned width;
    unsigned height;
    int components;
    J_COLOR_SPACE space;
    int quality;
    unsigned xDensity;
    unsigned yDensity;
    const uint8_t* rows;
    size_t stride;
    unsigned char* buffer;
    unsigned long size;
};

int jpegWriteAll(jpeg_compress_struct* cinfo, JpegError* error, JpegWriteJob* job)
{
    if (setjmp(error->jump))
        return 0;
    jpeg_create_compress(cinfo);
    // libjpeg allocates the output itself and puts the final address and length into the job when
    // compression finishes.
    jpeg_mem_dest(cinfo, &job->buffer, &job->size);
    cinfo->image_width = job->width;
    cinfo->image_height = job->height;
    cinfo->input_components = job->components;
    cinfo->in_color_space = job->space;
    // The defaults depend on the input colour space set above, and they overwrite the quality and
    // the JFIF fields, so those settings have to follow.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    cinfo->write_JFIF_header = TRUE; // also for CMYK, so that the resolution travels
    // 1 stands for dots per inch.
    cinfo->density_unit = 1;
    cinfo->X_density = UINT16(job->xDensity);
    cinfo->Y_density = UINT16(job->yDensity);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<uint8_t*>(job->rows + size_t(cinfo->next_scanline) * job->stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return 1;
}

// JFIF stores whole numbers of 16 bits: 150.4 DPI becomes 150, 100000 is cut to 65535, and a
// resolution that goodResolution refuses becomes 72.
unsigned density(double dpi)
{
    return unsigned(std::clamp<long>(std::lround(goodResolution(dpi) ? dpi : 72.0), 1, 65535));
}

// The raster's pixels as 8-bit RGB rows.
std::vector<uint8_t> rgbRows(const HTOBitmap& raster)
{
    // Used where a format cannot take the raster's own layout. The rows are packed at width * 3
    // bytes, which is the stride the encoders then set.
    const HTOBitmapInfo& info = raster.info();
    std::vector<uint8_t> rgb(size_t(info.width) * 3 * size_t(info.height));
    raster.toRGB24(0, 0, info.width, info.height, rgb.data(), size_t(info.width) * 3);
    return rgb;
}

// Grey or two-level pixels widened to 8 bits (0 black, 255 white).
std::vector<uint8_t> greyRows(const HTOBitmap& raster)
{
    const HTOBitmapInfo& info = raster.info();
    // The largest value at this depth is mapped to 255: with 2 bits it is 3, so a pixel of 2
    // becomes 2 * 255 / 3 = 170.
    const unsigned largest = (1u << info.bitsPerPixel) - 1;
    std::vector<uint8_t> grey(size_t(info.width) * size_t(info.height));
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x)
            grey[size_t(y) * size_t(info.width) + size_t(x)] =
                uint8_t(raster.getPixelValue(x, y) * 255u / std::max(1u, largest));
    return grey;
}

// The decoders here use kind 1 for two-level pictures, 2 for deeper grey, 3 for palettes, and 4
// for colour, where sub-kind 1 is RGB and 2 is CMYK. The tests below treat kind 0 like kind 4.
bool isGreyKind(const HTOBitmapInfo& info)
{
    return info.colorKind == 1 || info.colorKind == 2;
}

bool isCMYKKind(const HTOBitmapInfo& info)
{
    return (info.colorKind == 0 || info.colorKind == 4) && info.colorSubKind == 2;
}

bool isRGBKind(const HTOBitmapInfo& info)
{
    return (info.colorKind == 0 || info.colorKind == 4) && info.colorSubKind == 1;
}

} // namespace

// Each test looks at the length before it reads any byte, so short or empty input ends as None.
// With a size other than 0, data must not be null.
AImageFormat vxSniffImage(const uint8_t* data, size_t size)
{
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, png, 8) == 0)
        return AImageFormat::Png;
    // II marks little-endian and MM big-endian files, which is why the version bytes swap places.
    // 42 is classic TIFF and 43 is BigTIFF.
    if (size >= 4 &&
        ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43))))
        return AImageFormat::Tiff;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return AImageFormat::Jpeg;
    return AImageFormat::None;
}

// Chooses the decoder by signature alone. If none matches, out keeps what it held, whereas the
// decoders clear it first.
bool vxDecodeImage(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error,
                   uint64_t maxBytes)
{
    switch (vxSniffImage(data, size)) {
    case AImageFormat::Png:
        return vxDecodePng(data, size, out, error, maxBytes);
    case AImageFormat::Tiff:
        return vxDecodeTiff(data, size, out, error, maxBytes);
    case AImageFormat::Jpeg:
        return vxDecodeJpeg(data, size, out, error, maxBytes);
    default:
        return fail(error, "not a PNG, TIFF or JPEG picture");
    }
}

bool vxDecodePng(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error, uint64_t maxBytes)
{
    // Cleared before any test, so a failed call cannot leave an earlier picture in out.
    out = ADecodedImage();
    if (!data || vxSniffImage(data, size) != AImageFormat::Png)
        return fail(error, "not a PNG file");
    // libpng keeps pointers to both of these, so they are declared before the guard and outlive
    // it.
    PngError pngError{};
    PngSource source{data, size, 0};
    PngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, &pngFail, &pngWarn);
    if (!guard.png)
        return fail(error, "PNG reader unavailable");
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info)
        return fail(error, "PNG reader unavailable");
    png_set_read_fn(guard.png, &source, &pngRead);
    // Limits set before the header is read make libpng refuse an oversized picture there, before
    // any row memory is requested. The next line caps the memory for a single chunk at 8 MiB.
    png_set_user_limits(guard.png, png_uint_32(HTOBitmap::kMaxSide), png_uint_32(HTOBitmap::kMaxSide));
    png_set_chunk_malloc_max(guard.png, 8u << 20);
    auto header = std::make_unique<PngHeader>();
    if (!pngReadHeader(guard.png, guard.info, header.get()))
        return fail(error, std::string("PNG file damaged: ") + pngError.text);

    HTOBitmapInfo info;
    info.width = int32_t(header->width);
    info.height = int32_t(header->height);
    const bool alpha = header->colorType & PNG_COLOR_MASK_ALPHA;
    // Alpha is blended away and never reaches the raster, so only the colour channels decide its
    // layout.
    const int colourChannels = alpha ? header->channels - 1 : header->channels;
    std::vector<ST_RGB> palette;
    if (header->colorType == PNG_COLOR_TYPE_PALETTE) {
        info.colorKind = 3;
        info.bitsPerPixel = uint8_t(header->bitDepth);
        if (header->paletteCount <= 0)
            return fail(error, "PNG file damaged: a palette picture without palette");
        info.paletteCount = header->paletteCount;
        for (int i = 0; i < header->paletteCount; ++i)
            palette.push_back({header->palette[i].red, header->palette[i].green, header->palette[i].blue});
    } else if (colourChannels == 1) {
        // The transformations have brought every picture with alpha to 8 bits. Without alpha the
        // depth of the file is kept, and a depth of 1 makes a two-level raster.
        info.bitsPerPixel = uint8_t(alpha ? 8 : header->bitDepth);
        info.colorKind = info.bitsPerPixel == 1 ? 1 : 2;
    } else if (colourChannels == 3 && header->bitDepth == 8) {
        info.bitsPerPixel = 24;
        info.colorKind = 4;
        info.colorSubKind = 1;
    } else {
        return fail(error, "PNG picture of an unsupported kind");
    }
    // The rows may carry an alpha channel that the raster lacks, so the delivered data may take
    // twice the raster limit.
    if (uint64_t(header->rowBytes) * header->height > maxBytes * 2)
        return fail(error, "PNG picture too large");
    if (!makeRaster(out, info, palette.empty() ? nullptr : palette.data(), maxBytes, "PNG", error))
        return false;
    const size_t rasterRow = size_t(HTOBitmap::rowBytes(info.width, info.bitsPerPixel));
    std::vector<uint8_t> withAlpha;
    std::vector<png_bytep> rows(header->height);
    // Rows with alpha are wider than raster rows, so they are read into a buffer of their own and
    // blended afterwards.
    if (alpha) {
        withAlpha.resize(header->rowBytes * header->height);
        for (png_uint_32 y = 0; y < header->height; ++y)
            rows[y] = withAlpha.data() + size_t(y) * header->rowBytes;
    } else {
        // libpng writes rowBytes bytes at each pointer. If raster rows had another length, rows
        // would overlap or leave gaps, and the last one could pass the end of the raster.
        if (header->rowBytes != rasterRow) {
            out.raster.reset();
            return fail(error, "PNG picture of an unsupported kind");
        }
        for (png_uint_32 y = 0; y < header->height; ++y)
            rows[y] = out.raster->getBiBmp() + size_t(y) * rasterRow;
    }
    if (!pngReadRows(guard.png, rows.data())) {
        // A partly filled raster is not handed out.
        out.raster.reset();
        return fail(error, std::string("PNG file damaged: ") + pngError.text);
    }
    // PNG colours are not multiplied by their alpha, hence the final false.
    if (alpha)
        for (png_uint_32 y = 0; y < header->height; ++y)
            overWhite(rows[y], out.raster->getBiBmp() + size_t(y) * rasterRow, header->width, colourChannels,
                      header->channels, false);
    // Both directions are checked first; otherwise out keeps its initial resolution.
    if (header->hasPhys && goodResolution(header->xPerMetre * 0.0254) &&
        goodResolution(header->yPerMetre * 0.0254)) {
        out.xDPI = fromPerMetre(header->xPerMetre);
        out.yDPI = fromPerMetre(header->yPerMetre);
    }
    return true;
}

bool vxDecodeTiff(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error, uint64_t maxBytes)
{
    out = ADecodedImage();
    if (!data || vxSniffImage(data, size) != AImageFormat::Tiff)
        return fail(error, "not a TIFF file");
    std::string message;
    TiffMemory memory;
    memory.data = data;
    memory.size = size;
    memory.message = &message;
    // The handle comes after message and memory, so it is closed while both still exist. A single
    // allocation by libtiff is capped at maxBytes or 256 MiB, whichever is smaller.
    std::unique_ptr<TIFF, TiffCloser> tif(
        openTiff(memory, "rm", tmsize_t(std::min<uint64_t>(maxBytes, 256u << 20))));
    if (!tif)
        return fail(error, "TIFF file damaged: " + message);
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, inkSet = INKSET_CMYK;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return fail(error, "TIFF file without a picture size");
    // Checked while the values are still unsigned, so the conversions to int32_t below cannot turn
    // negative.
    if (width < 1 || height < 1 || width > uint32_t(HTOBitmap::kMaxSide) ||
        height > uint32_t(HTOBitmap::kMaxSide))
        return fail(error, "TIFF picture size out of range");
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inkSet);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        return fail(error, "TIFF file without a colour interpretation");
    tiffResolution(tif.get(), out);
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    // Only the first extra sample can be alpha here. Without the tag it counts as unspecified.
    const uint16_t firstExtra = extraCount > 0 && extraKinds ? extraKinds[0] : EXTRASAMPLE_UNSPECIFIED;

    HTOBitmapInfo info;
    info.width = int32_t(width);
    info.height = int32_t(height);
    std::vector<ST_RGB> palette;
    int colourSamples = 0;
    // The direct path reads whole rows with all samples side by side, which tiles and separate
    // planes do not offer.
    const bool strips = !TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_CONTIG;
    const bool shallow = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (strips && shallow && samples == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        info.bitsPerPixel = uint8_t(bits);
        info.colorKind = bits == 1 ? 1 : 2;
        colourSamples = 1;
    } else if (strips && shallow && samples == 1 && photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return fail(error, "TIFF palette picture without a colour map");
        const int count = std::min(256, 1 << bits);
        bool wide = false;
        // Colour maps should hold 16-bit values, but some files store 8-bit ones. If any entry
        // exceeds 255, all are shifted down, so 65535 becomes 255; otherwise they are used as they
        // are.
        for (int i = 0; i < count; ++i)
            wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        const int shift = wide ? 8 : 0;
        for (int i = 0; i < count; ++i)
            palette.push_back(
                {uint8_t(red[i] >> shift), uint8_t(green[i] >> shift), uint8_t(blue[i] >> shift)});
        info.bitsPerPixel = uint8_t(bits);
        info.colorKind = 3;
        info.paletteCount = count;
        colourSamples = 1;
    } else if (strips && bits == 8 && samples >= 3 && photometric == PHOTOMETRIC_RGB) {
        info.bitsPerPixel = 24;
        info.colorKind = 4;
        info.colorSubKind = 1;
        colourSamples = 3;
    } else if (strips && bits == 8 && samples >= 4 && photometric == PHOTOMETRIC_SEPARATED &&
               inkSet == INKSET_CMYK) {
        info.bitsPerPixel = 32;
        info.colorKind = 4;
        info.colorSubKind = 2;
        colourSamples = 4;
    } else {
        // Everything else, for instance 16-bit samples, tiles, separate planes or YCbCr, is left
        // to libtiff's own RGB conversion.
        return tiffReadAsRGB(tif.get(), width, height, out, maxBytes, error);
    }
    const uint64_t lineSize = uint64_t(TIFFScanlineSize64(tif.get()));
    const uint64_t rasterRow = HTOBitmap::rowBytes(info.width, info.bitsPerPixel);
    // Extra samples get this far only with 8 bits each, so a row then takes one byte per sample:
    // 100 RGBA pixels need 400 bytes, although the raster row holds only RGB.
    const uint64_t needed = samples == colourSamples ? rasterRow : uint64_t(width) * samples;
    // The loop below reads this many bytes from each line, so a shorter one would be overrun.
    if (lineSize < needed || lineSize > (uint64_t(1) << 31))
        return fail(error, "TIFF file damaged: rows shorter than the picture");
    if (!makeRaster(out, info, palette.empty() ? nullptr : palette.data(), maxBytes, "TIFF", error))
        return false;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    const bool hasAlpha = samples > colourSamples &&
                          (firstExtra == EXTRASAMPLE_ASSOCALPHA || firstExtra == EXTRASAMPLE_UNASSALPHA);
    uint8_t* bitsOut = out.raster->getBiBmp();
    // Rows are read strictly from top to bottom, because compressed strips decode in sequence.
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0) {
            out.raster.reset();
            return fail(error, "TIFF file damaged: " + message);
        }
        uint8_t* row = bitsOut + size_t(y) * size_t(rasterRow);
        if (samples == colourSamples) {
            std::memcpy(row, line.data(), size_t(rasterRow));
            // Here 0 means white, so all bits are inverted to make 0 black: the byte 0xF0 becomes
            // 0x0F. This works the same at each depth from 1 to 8 bits.
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (size_t i = 0; i < rasterRow; ++i)
                    row[i] = uint8_t(~row[i]);
        } else if (hasAlpha && colourSamples == 3) {
            overWhite(line.data(), row, width, 3, samples, firstExtra == EXTRASAMPLE_ASSOCALPHA);
        } else {
            // Takes CMYK with extra samples, and RGB whose extra samples are not alpha. White is
            // zero ink in CMYK, so laying over white only scales the ink: 200 with alpha 128 gives
            // (25600 + 127) / 255 = 100. Associated ink is already scaled and is copied.
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* in = line.data() + size_t(x) * samples;
                const unsigned a = hasAlpha ? in[colourSamples] : 255u;
                for (int c = 0; c < colourSamples; ++c)
                    row[size_t(x) * size_t(colourSamples) + size_t(c)] = uint8_t(
                        firstExtra == EXTRASAMPLE_ASSOCALPHA || !hasAlpha ? in[c]
                                                                          : (in[c] * a + 127u) / 255u);
            }
        }
    }
    return true;
}

bool vxDecodeJpeg(const uint8_t* data, size_t size, ADecodedImage& out, std::string* error, uint64_t maxBytes)
{
    out = ADecodedImage();
    if (!data || vxSniffImage(data, size) != AImageFormat::Jpeg)
        return fail(error, "not a JPEG file");
    // jpeg_mem_src takes an unsigned long, which has 32 bits on some platforms; this bound keeps
    // the cast exact.
    if (size > (uint64_t(1) << 31))
        return fail(error, "JPEG file too large");
    auto error_ = std::make_unique<JpegError>();
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    // If creation fails early, jpeg_destroy_decompress still runs and must find null pointers, not
    // leftover memory contents.
    std::memset(cinfo.get(), 0, sizeof *cinfo);
    // The handler must be in place before creation, which can already report errors. libjpeg keeps
    // it when it sets up the rest.
    cinfo->err = &prepareJpegError(error_.get())->manager;
    struct Destroy {
        jpeg_decompress_struct* c;
        ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{cinfo.get()};
    // At most 1 GiB, which also fits a long of 32 bits.
    const long memoryLimit = long(std::min<uint64_t>(maxBytes, uint64_t(1) << 30));
    if (!jpegCreateAndReadHeader(cinfo.get(), error_.get(), data, size, memoryLimit))
        return fail(error, std::string("JPEG file damaged: ") + error_->text);
    HTOBitmapInfo info;
    info.width = int32_t(cinfo->output_width);
    info.height = int32_t(cinfo->output_height);
    const int components = cinfo->out_color_space == JCS_GRAYSCALE ? 1
                           : cinfo->out_color_space == JCS_CMYK    ? 4
                                                                   : 3;
    // The row size below is worked out from this count, so it must match what libjpeg will write.
    if (cinfo->output_components != components)
        return fail(error, "JPEG picture of an unsupported kind");
    info.bitsPerPixel = uint8_t(8 * components);
    info.colorKind = components == 1 ? 2 : 4;
    info.colorSubKind = components == 4 ? 2 : components == 3 ? 1 : 0;
    if (!makeRaster(out, info, nullptr, maxBytes, "JPEG", error))
        return false;
    const size_t rowBytes = size_t(info.width) * size_t(components);
    if (!jpegReadRows(cinfo.get(), error_.get(), out.raster->getBiBmp(), rowBytes)) {
        out.raster.reset();
        return fail(error, std::string("JPEG file damaged: ") + error_->text);
    }
    // Adobe's CMYK JPEGs store inverted ink amounts.
    if (components == 4 && cinfo->saw_Adobe_marker) {
        uint8_t* p = out.raster->getBiBmp();
        for (size_t i = 0, n = rowBytes * size_t(info.height); i < n; ++i)
            p[i] = uint8_t(255 - p[i]);
    }
    // Unit 1 is per inch and 2 per centimetre, so 118 becomes 299.72 DPI. Unit 0 gives only an
    // aspect ratio and is skipped.
    if (cinfo->saw_JFIF_marker && (cinfo->density_unit == 1 || cinfo->density_unit == 2)) {
        const double factor = cinfo->density_unit == 2 ? 2.54 : 1.0;
        if (goodResolution(cinfo->X_density * factor) && goodResolution(cinfo->Y_density * factor)) {
            out.xDPI = cinfo->X_density * factor;
            out.yDPI = cinfo->Y_density * factor;
        }
    }
    return true;
}

// Grey, palette and RGB rasters are written from their own memory, other kinds from an RGB copy.
// The file is built in the guard's sink, so out changes only on success.
bool vxEncodePng(const HTOBitmap& raster, double xDPI, double yDPI, std::vector<uint8_t>& out,
                 std::string* error)
{
    if (!raster.isCreated())
        return fail(error, "no raster to write");
    const HTOBitmapInfo& info = raster.info();
    auto job = std::make_unique<PngWriteJob>();
    job->width = png_uint_32(info.width);
    job->height = png_uint_32(info.height);
    job->xPerMetre = perMetre(xDPI);
    job->yPerMetre = perMetre(yDPI);
    job->paletteCount = 0;
    std::vector<uint8_t> converted;
    const uint8_t* base = raster.getBiBmp();
    size_t stride = size_t(HTOBitmap::rowBytes(info.width, info.bitsPerPixel));
    if (isGreyKind(info)) {
        job->colorType = PNG_COLOR_TYPE_GRAY;
        job->bitDepth = info.bitsPerPixel;
    } else if (info.colorKind == 3) {
        job->colorType = PNG_COLOR_TYPE_PALETTE;
        job->bitDepth = info.bitsPerPixel;
        ST_RGB entries[256];
        int count = 0;
        raster.getColorTable(entries, &count);
        // libpng refuses a palette picture without entries, so an empty colour table is written as
        // a single black one.
        job->paletteCount = std::max(1, count);
        for (int i = 0; i < count; ++i)
            job->palette[i] = {entries[i].red, entries[i].green, entries[i].blue};
        if (count == 0)
            job->palette[0] = {0, 0, 0};
    } else {
        job->colorType = PNG_COLOR_TYPE_RGB;
        job->bitDepth = 8;
        // PNG has no CMYK, so such rasters are converted as well.
        if (!isRGBKind(info)) {
            converted = rgbRows(raster);
            base = converted.data();
            stride = size_t(info.width) * 3;
        }
    }
    std::vector<png_bytep> rows(size_t(info.height));
    for (int y = 0; y < info.height; ++y)
        rows[size_t(y)] = const_cast<uint8_t*>(base) + size_t(y) * stride;
    job->rows = rows.data();

    PngError pngError{};
    PngWriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, &pngFail, &pngWarn);
    if (!guard.png || !(guard.info = png_create_info_struct(guard.png)))
        return fail(error, "PNG writer unavailable");
    png_set_write_fn(guard.png, &guard.sink, &pngWrite, &pngFlush);
    if (!pngWriteAll(guard.png, guard.info, job.get()))
        return fail(error, std::string("PNG file not written: ") + pngError.text);
    out.assign(guard.sink.data, guard.sink.data + guard.sink.size);
    return true;
}

// libtiff writes into a local vector that replaces out only after the file has been closed without
// an error.
bool vxEncodeTiff(const HTOBitmap& raster, double xDPI, double yDPI, std::vector<uint8_t>& out,
                  std::string* error)
{
    if (!raster.isCreated())
        return fail(error, "no raster to write");
    const HTOBitmapInfo& info = raster.info();
    std::string message;
    std::vector<uint8_t> bytes;
    TiffMemory memory;
    memory.out = &bytes;
    memory.message = &message;
    std::unique_ptr<TIFF, TiffCloser> tif(openTiff(memory, "w", 0));
    if (!tif)
        return fail(error, "TIFF writer unavailable: " + message);
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(info.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(info.height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(goodResolution(xDPI) ? xDPI : 72.0));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(goodResolution(yDPI) ? yDPI : 72.0));
    std::vector<uint16_t> map[3];
    std::vector<uint8_t> converted;
    const uint8_t* base = raster.getBiBmp();
    size_t stride = size_t(HTOBitmap::rowBytes(info.width, info.bitsPerPixel));
    if (isGreyKind(info) || info.colorKind == 3) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(info.bitsPerPixel));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        if (info.colorKind == 3) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            ST_RGB entries[256];
            int count = 0;
            raster.getColorTable(entries, &count);
            // A TIFF colour map always has 2 to the power of the depth entries, so those the
            // raster does not define stay 0.
            const size_t n = size_t(1) << info.bitsPerPixel;
            for (auto& m : map)
                m.assign(n, 0);
            for (int i = 0; i < count && size_t(i) < n; ++i) {
                // 257 spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes 32896,
                // which shifts back to 128. Even 1 becomes 257, so vxDecodeTiff recognises the map
                // as 16-bit.
                map[0][size_t(i)] = uint16_t(entries[i].red * 257);
                map[1][size_t(i)] = uint16_t(entries[i].green * 257);
                map[2][size_t(i)] = uint16_t(entries[i].blue * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        } else {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        }
    } else if (isCMYKKind(info)) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    } else {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (!isRGBKind(info) && !(info.colorKind == 0 || info.colorKind == 4)) {
            converted = rgbRows(raster);
            base = converted.data();
            stride = size_t(info.width) * 3;
        }
    }
    // The suggested strip size is derived from the row size, so width, depth and samples must be
    // set before.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> line(stride);
    for (int y = 0; y < info.height; ++y) {
        // TIFFWriteScanline takes a writable buffer and may work in it, so it gets a copy and the
        // raster stays unchanged.
        std::memcpy(line.data(), base + size_t(y) * stride, stride);
        if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0)
            return fail(error, "TIFF file not written: " + message);
    }
    if (!TIFFWriteDirectory(t))
        return fail(error, "TIFF file not written: " + message);
    // Closing writes what is still pending into bytes, so it must come before the move. TIFFClose
    // returns nothing, so a failure shows only in message.
    tif.reset();
    if (!message.empty())
        return fail(error, "TIFF file not written: " + message);
    out = std::move(bytes);
    return true;
}

// Pixels are written directly where the rows already fit and from a converted copy otherwise.
// Palette rasters become RGB, and the quality is brought into the range 1 to 100.
bool vxEncodeJpeg(const HTOBitmap& raster, double xDPI, double yDPI, std::vector<uint8_t>& out,
                  std::string* error, int quality)
{
    if (!raster.isCreated())
        return fail(error, "no raster to write");
    const HTOBitmapInfo& info = raster.info();
    // 65500 is the longest side libjpeg accepts.
    if (info.width > 65500 || info.height > 65500)
        return fail(error, "picture too large for JPEG");
    auto job = std::make_unique<JpegWriteJob>();
    job->width = unsigned(info.width);
    job->height = unsigned(info.height);
    job->quality = std::clamp(quality, 1, 100);
    job->xDensity = density(xDPI);
    job->yDensity = density(yDPI);
    std::vector<uint8_t> converted;
    if (isGreyKind(info)) {
        job->components = 1;
        job->space = JCS_GRAYSCALE;
        // Only 8-bit grey already has one byte per pixel; shallower rows are widened first.
        if (info.bitsPerPixel == 8) {
            job->rows = raster.getBiBmp();
        } else {
            converted = greyRows(raster);
            job->rows = converted.data();
        }
        job->stride = size_t(info.width);
    } else if (isCMYKKind(info)) {
        // Written the way Adobe's JPEGs hold CMYK: inverted ink amounts.
        job->components = 4;
        job->space = JCS_CMYK;
        // Inverted in a copy, since the raster must not change. libjpeg adds the Adobe marker to
        // CMYK files, and by that marker vxDecodeJpeg knows to invert back.
        converted.assign(raster.getBiBmp(), raster.getBiBmp() + size_t(info.width) * 4 * size_t(info.height));
        for (uint8_t& v : converted)
            v = uint8_t(255 - v);
        job->rows = converted.data();
        job->stride = size_t(info.width) * 4;
    } else {
        job->components = 3;
        job->space = JCS_RGB;
        if (isRGBKind(info)) {
            job->rows = raster.getBiBmp();
        } else {
            converted = rgbRows(raster);
            job->rows = converted.data();
        }
        job->stride = size_t(info.width) * 3;
    }
    auto error_ = std::make_unique<JpegError>();
    auto cinfo = std::make_unique<jpeg_compress_struct>();
    std::memset(cinfo.get(), 0, sizeof *cinfo);
    cinfo->err = &prepareJpegError(error_.get())->manager;
    struct Destroy {
        jpeg_compress_struct* c;
        JpegWriteJob* job;
        // The compressor goes first because it still refers to the buffer. The buffer is released
        // with free because jpeg_mem_dest allocates with malloc.
        ~Destroy()
        {
            jpeg_destroy_compress(c);
            std::free(job->buffer);
        }
    } destroy{cinfo.get(), job.get()};
    // A null buffer with size 0 tells jpeg_mem_dest to allocate its own.
    job->buffer = nullptr;
    job->size = 0;
    if (!jpegWriteAll(cinfo.get(), error_.get(), job.get()))
        return fail(error, std::string("JPEG file not written: ") + error_->text);
    // Copied, because the buffer itself is freed when destroy goes out of scope.
    out.assign(job->buffer, job->buffer + job->size);
    return true;
}
